#pragma once

#include "m2/StageScanSettings.h"
#include "shell/CColoredDialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Stage Settings": the user's stage scan (start, stop, spacing as a distance or as a number of
// steps), each field checked as the user leaves it and the whole on OK. The rules live in
// StageSettingModel; this dialog shows them.
class CStageSettingDlg : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 462;
    static constexpr int kFromLastScanId = 1467;
    static constexpr int kSpecifiedDistanceId = 1420;
    static constexpr int kSpacingId = 1156;
    static constexpr int kSpecifiedStepsId = 1421;
    static constexpr int kStepsId = 1159;
    static constexpr int kStartId = 1158;
    static constexpr int kStopId = 1157;
    static constexpr int kStartButtonId = 506;

    explicit CStageSettingDlg(QWidget* parent = nullptr);

    bool OnInitDialog() override;

    StageSettingModel m_model;

    void OnBnClickedOk();
    void OnBnClickedStart();
    void OnBnClickedCancel();
    void OnBnClickedSpecifiedDistance();
    void OnBnClickedSpecifiedSteps();
    void OnKillFocusSpacing();
    void OnKillFocusSteps();
    void OnKillFocusStart();
    void OnKillFocusStop();
    void OnBnClickedFromLastScan();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void warn(const char* text);
    void showModeState();

    QCheckBox* m_fromLastScan;
    QRadioButton* m_distanceMode;
    QRadioButton* m_stepsMode;
    QLineEdit* m_spacing;
    QLineEdit* m_steps;
    QLineEdit* m_start;
    QLineEdit* m_stop;
    QPushButton* m_ok;
    QPushButton* m_startButton;
    QPushButton* m_cancel;
};

// "M2 Routine Done": the end of an automatic stage scan.
class CM2DoneDlg : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 464;
    explicit CM2DoneDlg(QWidget* parent = nullptr);
};

// "M² Setup": what to do once the set-up ends. Result: low byte save the previous data, high
// byte start the scan afterwards; 0 after Cancel.
class CDialogAutoScan : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 526;
    static constexpr int kSaveAndScanId = 1099;
    static constexpr int kScanId = 1100;
    static constexpr int kSetupOnlyId = 1454;
    explicit CDialogAutoScan(QWidget* parent = nullptr);
    int m_choice = 0x0100;
};

// "Background Subtraction" with "Please unblock your laser": modeless, shown and hidden by the
// M² Setup.
class UnblockLaserDialog : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 602;
    explicit UnblockLaserDialog(QWidget* parent = nullptr);
};
