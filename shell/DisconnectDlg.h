#pragma once

#include "shell/CColoredDialog.h"

// "Do you want to disconnect the camera?": Yes is IDOK, No is IDCANCEL.
class DisconnectDlg : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 701;
    explicit DisconnectDlg(QWidget* parent = nullptr);
};
