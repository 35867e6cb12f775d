#pragma once

#include "shell/M2SessionHost.h"

class CMainFrame;

namespace lumetra::shell {

// The M2 session's windows in the program: the frame's curve page, 2D view, measure, parameters
// and beams pages, the current camera, the other instance through the remote links, and the GUI
// thread through the message dispatcher.
class FrameM2SessionHost final : public M2SessionHost {
public:
    explicit FrameM2SessionHost(CMainFrame& frame) : m_frame(frame) {}

    bool onGuiThread() const override;
    bool runOnGuiThread(const std::function<void()>& work) override;
    bool capturing() const override;
    bool animating() const override;
    float exposureMs() override;
    analysis::MeasureModel* measureModel() override;
    bool resetParametersPage() override;
    void refreshBeamsPage() override;
    void redraw2D() override;
    void stepShown() override;
    double requestPeerDiameterX() override;
    double requestPeerDiameterY() override;
    void closePeerClient() override;
    void curveLensZScales(double scaleX, double scaleY) override;
    void curveLensCalibration(float focalLength, float lensSensorDistance, float referencePosition,
                              double scaleX, double scaleY) override;
    void curveMovingStageCalibration(const M2CalibrationState& values) override;
    void curveCalibrationCleared() override;
    void curveStepData(const M2GraphData& graph) override;
    void showOverlays(const std::vector<CM2DiametersData>& overlays) override;
    void hideAllOptions() override;
    void resetMeasureCombo() override;
    bool prepareAccessoryMode() override;
    void setLayout(int wasOn, int stageCalibration, int savedResults) override;
    void enableMeasureLists(bool enable) override;
    void showSavedResultsOfCurrentImage() override;
    void stopSendingDiameter() override;
    bool imagesFromFile() const override;
    std::optional<std::array<double, 2>> measuredDiameters() override;

private:
    CMainFrame& m_frame;
};

} // namespace lumetra::shell
