#pragma once

#include "shell/CColoredDialog.h"

class QCheckBox;

// The offer of a newer version (dialog 517): "Yes" is IDOK.
class CDonwloadDialog : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 517;
    static constexpr int kIconId = 519;
    static constexpr int kDontShowId = 1164;
    explicit CDonwloadDialog(QWidget* parent = nullptr);
    bool OnInitDialog() override;

    int m_hideCheckBox = 0; // set by the caller before the dialog is shown
    int m_dontShowAgain = 0;

private:
    QCheckBox* m_box;
};

// "PC-Lumetra is up to date" (dialog 607).
class UpdatedVersionDlg : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 607;
    static constexpr int kTitleId = 1468;
    explicit UpdatedVersionDlg(QWidget* parent = nullptr);
};

// "Check for updates failed" (dialog 413).
class UpdateInternetErrorDlg : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 413;
    static constexpr int kPictureId = 1469;
    static constexpr int kTitleId = 1470;
    static constexpr int kTextId = 1471;
    explicit UpdateInternetErrorDlg(QWidget* parent = nullptr);
};

// The notice of a camera on a USB 2.0 port (dialog 327).
class CUsbTwoWarning : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 327;
    static constexpr int kUnderstoodId = 1164;
    explicit CUsbTwoWarning(QWidget* parent = nullptr);

    bool m_showAgain = true; // set by the caller before the dialog is shown
};
