#pragma once

#include "shell/CColoredDialog.h"

#include <array>

class QLabel;
class QLineEdit;

// "Registry": one half of the current camera's control block, 128 bytes in decimal, edited in
// memory only ("Send Register" of the Utility Tools sends the block).
class CRegisterDlg : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 384;
    static constexpr int kFirstEditId = 1272; // edits 1272..1399
    static constexpr int kEditCount = 128;
    static constexpr int kFirstRowLabelId = 1000; // labels 1000..1007
    static constexpr int kRowCount = 8;
    static constexpr int kCurrentEditId = 1271;
    static constexpr int kFocusTimerId = 100;

    // `page`: 0 for bytes 0..127, 128 for bytes 128..255.
    CRegisterDlg(int page, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnTimer(int id);
    // Stores every edit's value (low 8 bits of its decimal number, 0 when none) and closes.
    void OnBnClickedOk();

    int m_nPage;

public slots:
    void accept() override { OnBnClickedOk(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::array<QLineEdit*, kEditCount> m_edits{};
    QLabel* m_current = nullptr;
    int m_timer = 0;
};
