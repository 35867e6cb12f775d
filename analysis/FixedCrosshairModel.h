#pragma once

#include "analysis/OptionPageHost.h"

#include <cstdint>

namespace lumetra::platform {
class Archive;
}

namespace lumetra::analysis {

// Control ids of the fixed-crosshair page (dialog 447).
namespace fixedcrosshair {
inline constexpr int kDialogId = 447;
inline constexpr int kGroupCenter = 1210;
inline constexpr int kGroupOrientation = 1180;
inline constexpr int kIcon = 364;
inline constexpr int kCentroid = 1164;
inline constexpr int kPeak = 1178;
inline constexpr int kUserDefined = 1183;
inline constexpr int kSetNow = 1179;
inline constexpr int kCenterXEdit = 1176;
inline constexpr int kCenterYEdit = 1177;
inline constexpr int kResetCenter = 1060;
inline constexpr int kPicture = 1185;
inline constexpr int kAngleEdit = 1181;
inline constexpr int kResetAngle = 1061;
} // namespace fixedcrosshair

// The fixed-crosshair page without its widgets: the centre (from the centroid, the peak, typed or
// clicked) and the angle of the crosshair the measure page uses in its "Fixed" modes, their limits
// and the page's block of the settings file. GUI thread.
class FixedCrosshairModel {
public:
    static constexpr std::size_t kBlockSize = 16;

    explicit FixedCrosshairModel(OptionPageHost& host);

    void InitDialog();

    void ApplyOriginX();
    void ApplyOriginY();
    void ApplyAngle();
    // A pixel (column, row) of the current image picked in the 2D view.
    void SetOriginFromClick(int x, int y);
    void ResetToDefaults();
    void Serialize(platform::Archive& archive);

    void click(int id);
    void editFinished(int id, const std::string& text);
    void setEditText(int id, const std::string& text) { m_controls[id].text = text; }
    const PageControl& control(int id) const { return m_controls.at(id); }

    int centerChoice() const;

    int m_originFromCentroid = 1;
    int m_originFromPeak = 0;
    int m_originUserDefined = 0;
    float m_fixedCenterX = 0.0f;
    float m_fixedCenterY = 0.0f;
    float m_fixedAngle = 0.0f;

private:
    void chooseCenter(int id);
    void applyCenter(bool xAxis);
    void sendCenter();
    void sendAngle();
    void SetNow();
    void ResetCenter();
    void ResetAngle();

    OptionPageHost& m_host;
    PageControls m_controls;
};

} // namespace lumetra::analysis
