#pragma once

#include "shell/CColoredDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

// Modeless progress window of a long task on the thread that shows it. SetProgress moves the bar
// and keeps the windows alive by dispatching pending events; Cancel clears the caller's continue
// flag. The caller disables the main window before creating it; the dialog enables it again when
// its window goes (Cancel or destruction).
class CProgressDialog : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 399;
    static constexpr int kBarId = 1160;
    static constexpr int kTextId = 1161;

    explicit CProgressDialog(bool* continueFlag, QWidget* parent = nullptr);
    ~CProgressDialog() override;

    void setText(const QString& text);
    void hideCancel();
    void SetProgress(int percent);
    // Moves the bar only, for a caller whose thread's event loop keeps the window alive.
    void setPosition(int percent);
    void OnCancel();

    // Whether the window still exists (not closed by Cancel).
    bool windowExists() const { return m_windowExists; }
    int position() const;

    // Escape is the Cancel button.
    void reject() override { OnCancel(); }

private:
    void destroyWindow();

    bool* m_continue;
    bool m_windowExists = true;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

// The hidden "Background Subtraction" notice shown while a background is captured.
class CWaitDialog : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 374;
    explicit CWaitDialog(QWidget* parent = nullptr);
};
