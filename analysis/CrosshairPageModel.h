#pragma once

#include "analysis/CrosshairProfileSet.h"
#include "analysis/GraphPageHost.h"
#include "analysis/XYGraphModel.h"

#include <array>
#include <string>

namespace lumetra::platform {
class Archive;
}

namespace lumetra::analysis {

// The Gaussian fit of one crosshair profile of `n` values whose arm lies `angle` degrees off its
// axis, its curve written to `curve` (n values, zero when the profile cannot be fitted). Any
// thread: the measurement fits each frame's profiles where it makes them, the page only when it
// is handed profiles without their fits.
CrosshairProfileSet::Fit fitCrosshairProfile(const float* values, int n, float angle, float* curve);

// The crosshair page without its window: the display switches over its two profile graphs, the
// handling of a new profile block (distance axes and Gaussian fits), the toolbar's commands and
// images, the settings block and the text export. GUI thread.
class CrosshairPageModel {
public:
    // Toolbar commands, in button order.
    static constexpr int kExport = 32861;
    static constexpr int kZoom = 32866;
    static constexpr int kGaussianFit = 32865;
    static constexpr int kLogScale = 32864;
    static constexpr int kPointer = 32868;
    static constexpr int kHalfMaximum = 32869;
    static constexpr int kOneOverE2 = 32870;
    static constexpr std::array<int, 7> kButtons = {kExport,  kZoom,        kGaussianFit, kLogScale,
                                                    kPointer, kHalfMaximum, kOneOverE2};

    CrosshairPageModel(XYGraphModel& graphX, XYGraphModel& graphY, GraphPageHost& host);

    // A new profile block: both curves with their distances along the arms, and their fits.
    void SetProfiles(const CrosshairProfileSet& set);

    // The toolbar's switches. The Gaussian-fit and log commands also ask for the shown buffer
    // image to be measured again, so that new profiles arrive with the new switch.
    void ToggleGaussianFit();
    void ToggleLogScale();
    void OnGaussianFit();
    void OnLogScale();
    void OnZoomMode();
    void OnPointerMode();
    void OnHalfMaximum();
    void OnOneOverE2();
    // The reload request of the fit and log commands.
    void requestReload();
    // Runs the command of a toolbar button other than the export; false for an unknown id.
    bool runCommand(int id);

    // The five switches: Gaussian fit, log scale, pointer mode, half-maximum line, 1/e2 line. On
    // loading, each stored switch that differs runs its command.
    void Serialize(platform::Archive& archive);

    std::string GetGaussianEquationX() const;
    std::string GetGaussianEquationY() const;

    // The export file's text ("\n" line ends, numbers in the C locale).
    std::string exportText() const;

    // The bitmap ids of the seven buttons for the current switches; exportState -1 takes the
    // export button's look from the frame, 0 forces the normal image, others the dimmed one.
    std::array<int, 7> toolbarImages(int exportState) const;
    bool exportAvailable(int exportState) const;
    // Image side at this display scale: 50, 40 or 32 pixels.
    static int imageSide(double scale);

    // Shown and hidden: the pointer mode keeps its readouts following the mouse.
    void onShowChanged();

    XYGraphModel& graphX() { return m_graphX; }
    XYGraphModel& graphY() { return m_graphY; }
    const XYGraphModel& graphX() const { return m_graphX; }
    const XYGraphModel& graphY() const { return m_graphY; }

    unsigned char m_zoomMode = 0;
    unsigned char m_pointerMode = 0;
    unsigned char m_showFit = 0;
    unsigned char m_logScale = 0;
    unsigned char m_showHalfMaximum = 0;
    unsigned char m_showOneOverE2 = 0;
    unsigned char m_pointerFollowsX = 0;
    unsigned char m_pointerFollowsY = 0;

private:
    void clearPointers();

    XYGraphModel& m_graphX;
    XYGraphModel& m_graphY;
    GraphPageHost& m_host;
};

} // namespace lumetra::analysis
