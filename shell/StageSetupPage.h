#pragma once

#include "m2/StageController.h"
#include "m2/StageHost.h"
#include "shell/CColoredDialog.h"

#include <QPointer>

#include <memory>

class CLumetraView;
class QLineEdit;
class QTableWidget;
class UnblockLaserDialog;

// The view's "Setup" page (dialog 455) of the manual and stage M2 measurement, as far as the
// stage reaches: the stage row (SETTINGS, START, STOP, the jogs, the distance, RUN M2 SETUP,
// START ISO SCAN, the set-up STOP, CANCEL BACKGROUND) over a StageController, and the list of
// beams the scan takes. The manual M2 list with its fit takes the list's place later
// (ManualM2List); until then CALCULATE M2 says it is not available.
class StageSetupPage : public CColoredDialog, public StageHost {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 455;

    explicit StageSetupPage(QWidget* parent = nullptr);
    ~StageSetupPage() override;

    // Opening the M2 tools connects the stage (and homes it).
    void ConnectStage() { m_stage->ConnectStage(); }
    StageController& stage() { return *m_stage; }
    // The page receives the stage's private messages (UM_M2_STAGE_START and the rest).
    lumetra::platform::MessageReceiver* receiver() { return m_stage.get(); }
    // Distances of the beams taken so far (mm).
    std::vector<double> beamDistances() const { return m_distances; }

    // StageHost
    void enableControl(int id, bool enabled) override;
    void showControl(int id, bool shown) override;
    void showDistance(double distanceMm) override;
    void enableListControls(bool enabled) override;
    void enableMeasureLists(bool enabled) override;
    void showScanDisplay() override;
    bool cameraOpen() override;
    bool capturing() override;
    void startCapture() override;
    bool autoExposure() override;
    bool m2AdvancedMode() override { return false; }
    void switchAutoExposureOn() override;
    int averagingCount() override;
    double exposureMs() override;
    double frameRate() override;
    double peakSaturation() override;
    void addCurrentBeam(double distanceMm) override;
    void calculateM2() override;
    void clearForNewRun() override;
    void clearM2ScanFlags() override {}
    bool editStageSettings(StageSettingModel& model) override;
    void showDoneDialog() override;
    bool askContinue(const std::string& text) override;
    void showSetupNotice(const std::string& text, bool canceled) override;
    int beamCount() override { return static_cast<int>(m_distances.size()); }
    int imageListCount() override { return 0; }
    int chooseAutoScan() override;
    void saveBeamFile() override {}
    void ensureImageBuffer(int images) override;
    double largerWaistPosition() override { return 0; }
    double lastBeamDiameter() override { return m_lastDiameter; }
    double wavelengthNm() override { return 1064; }
    void subtractBackground() override;
    bool backgroundSubtractionOn() override;
    bool backgroundDeclined() override;
    void clearBackgroundDeclined() override;
    void showUnblockLaser(bool shown) override;
    void showSetupPage() override;

protected:
    void keyPressEvent(QKeyEvent* event) override { pageKeyPressEvent(event); }

private:
    void onDistanceEdited();

    std::unique_ptr<StageController> m_stage;
    QLineEdit* m_distance;
    QTableWidget* m_rows;
    std::vector<double> m_distances;
    double m_lastDiameter = 0;
    QPointer<UnblockLaserDialog> m_unblock;
};

// What opening the M2 tools does to the stage: the view's "Setup" page connects it (and homes
// it). False when the view has no such page.
bool ConnectStageOfSetupPage(CLumetraView* view);
