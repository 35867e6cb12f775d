#pragma once

#include "shell/CColoredDialog.h"

#include <QString>

class QLabel;

// "Change the lens": the manual M2 calculation's advice on the focal length. The caller sets the
// message before DoModal.
class CDialogChangeLens : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 549;
    static constexpr int kIconId = 412;
    static constexpr int kMessageId = 1456;

    explicit CDialogChangeLens(QWidget* parent = nullptr);

    bool OnInitDialog() override;

    QString m_message = QStringLiteral("Message Lens");

private:
    QLabel* m_text;
};
