#pragma once

#include "shell/CColoredDialog.h"

// "Set Active Area": the manual M2 calculation asks for the whole sensor.
class CDialogSetActiveArea : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 601;
    static constexpr int kIconId = 367;

    explicit CDialogSetActiveArea(QWidget* parent = nullptr);
};
