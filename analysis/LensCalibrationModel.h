#pragma once

#include "analysis/OptionPageHost.h"

namespace lumetra::platform {
class Archive;
}

namespace lumetra::analysis {

// Control ids of the camera-lens calibration page (dialog 436).
namespace lenscal {
inline constexpr int kDialogId = 436;
inline constexpr int kGroup = 1190;
inline constexpr int kIcon = 412;
inline constexpr int kSetNow = 1179;
inline constexpr int kDistanceEdit = 1191;
inline constexpr int kCalibrate = 1180;
inline constexpr int kReset = 1051;
} // namespace lenscal

// The camera-lens calibration page without its widgets: the PMF from a known move of the beam
// along X and the centroid's measured displacement, and the page's block of the settings file.
// GUI thread.
class LensCalibrationModel {
public:
    static constexpr std::size_t kBlockSize = 9;
    static constexpr const char* kNoMoveText =
        "The centroid has not moved by a pixel since the origin was set. Please move the laser "
        "along the X axis before calibrating.";
    static constexpr const char* kNoDistanceText =
        "Please enter the distance the laser was moved, bigger than 0.";

    explicit LensCalibrationModel(OptionPageHost& host);

    void InitDialog();
    void OnBnClickedReset();
    void Serialize(platform::Archive& archive);
    // The frame's copy of the measure page's centroid X (UM_CROSSHAIR_CENTER, page shown).
    void setCurrentCentroid(float x);

    void click(int id);
    // An edit finished: `byKey` for Enter or Tab, which alone confirm the distance.
    void editFinished(int id, const std::string& text, bool byKey);
    void setEditText(int id, const std::string& text) { m_controls[id].text = text; }
    const PageControl& control(int id) const { return m_controls.at(id); }

    float m_clOriginX = 0.0f;
    float m_clCurrentX = 0.0f;
    float m_clDisplacement = 0.0f;
    float m_clDistanceMm = 0.0f;
    int m_clCalibrated = 0;

private:
    void SetNow();
    void Calibrate();

    OptionPageHost& m_host;
    PageControls m_controls;
};

} // namespace lumetra::analysis
