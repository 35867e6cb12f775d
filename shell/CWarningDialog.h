#pragma once

#include "shell/CColoredDialog.h"

class QLabel;
class QPushButton;

// The program's own modal warning: OK only (mode 0) or Cancel and Continue (mode 5).
class CWarningDialog : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 481;
    static constexpr int kTextId = 1423;
    static constexpr int kContinueId = 1059;
    static constexpr int kModeOk = 0;
    static constexpr int kModeCancelContinue = 5;

    explicit CWarningDialog(QWidget* parent = nullptr);

    bool OnInitDialog() override;

    int m_mode = kModeOk;
    QString m_message = QStringLiteral("Hello");

private:
    QLabel* m_text;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_continue;
};
