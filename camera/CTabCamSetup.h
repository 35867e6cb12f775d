#pragma once

#include "camera/CamSetupModel.h"
#include "platform/MessageCall.h"
#include "shell/CColoredDialog.h"

#include <QTimer>

#include <memory>

class CImageRecord;
class QScrollArea;
namespace lumetra::platform {
class Archive;
}

// The "Setup" page of the main view (dialog 313): the acquisition settings of the current camera.
// The rules live in CamSetupModel; this page shows its control states and reports the user's
// clicks and entries to it. GUI thread only.
class CTabCamSetup : public CColoredDialog, public lumetra::platform::MessageReceiver {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 313;

    explicit CTabCamSetup(lumetra::camera::CamSetupHost& host, QWidget* parent = nullptr);
    ~CTabCamSetup() override;

    bool OnInitDialog() override;

    // The setters of the ribbon, the pipe, the files and the settings.
    void SetExposureTime(float ms, bool flag);
    void SetAutoExposure(bool on);
    int OnToggleAutoExposure();
    void SetAdcBits(int bits);
    void SetRotation(int degrees);
    void SetAveraging(int count);
    void SetActiveArea(int preset, int width, int height);
    void SetPixelAddressing(int mode);
    void SetPixelMultiplicationFactor(float pmf);
    void ApplyExposureTime(bool apply);
    void ApplyGain();
    void ApplyPixelMultiplicationFactor();
    void ResetToDefaults();
    void GetSettingsSnapshot(CImageRecord& record) const;
    void EnableControls();
    void EnableActiveAreaControls(bool enable);
    void LockOrientationControls(bool locked);
    void EnableAveragingChoices(bool enable);
    void Serialize(lumetra::platform::Archive& archive);
    // The view's connection of a camera, whose sensor the page learns only now.
    void OnCameraConnected();
    // The 2D view's region tool: the region becomes the custom active area.
    void ApplyRegionAsCustomArea(int top, int left, int width, int height);

    void setBackgroundSubtraction(bool on);
    bool backgroundSubtraction() const { return m_model.m_backgroundSubtraction != 0; }
    void setM2Layout(bool on);
    void SetVideoTrigger(bool on);

    lumetra::camera::CamSetupModel& model() { return m_model; }
    const lumetra::camera::CamSetupModel& model() const { return m_model; }

    // UM_TOGGLE_AUTO_EXPOSURE.
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    // Brings every control to the model's state.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void onClicked(int id);
    void onEditFinished(int id, bool byKey);

    lumetra::camera::CamSetupModel m_model;
    QScrollArea* m_scroll = nullptr;
    QTimer m_timer;
    bool m_handling = false;
    bool m_skipNextFinish = false;
};
