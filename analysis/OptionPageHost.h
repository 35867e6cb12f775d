#pragma once

#include "platform/ControlState.h"

#include <cstdint>
#include <map>
#include <string>

namespace lumetra::analysis {

using PageControl = platform::ControlState;

// The controls of one page by resource id; an id never set reads as an enabled, empty control.
class PageControls {
public:
    PageControl& operator[](int id) { return m_controls[id]; }
    const PageControl& at(int id) const {
        static const PageControl none;
        const auto it = m_controls.find(id);
        return it != m_controls.end() ? it->second : none;
    }

private:
    std::map<int, PageControl> m_controls;
};

// Shows a choice of a Centroid / Peak / User-defined group: the chosen radio checked, the X and Y
// edits open only for User-defined, "Set now" only for the other two.
inline void showOriginChoice(PageControls& controls, int chosen, const int (&radios)[3], int xEdit,
                             int yEdit, int setNow) {
    for (int radio : radios) {
        controls[radio].checked = radio == chosen;
    }
    const bool typed = chosen == radios[2];
    controls[xEdit].enabled = typed;
    controls[yEdit].enabled = typed;
    controls[setNow].enabled = !typed;
}

// What the relative-position, fixed-crosshair, divergence and camera-lens pages need of the rest
// of the program. GUI thread.
class OptionPageHost {
public:
    virtual ~OptionPageHost() = default;

    // The current image record: its size and the pixel size it was measured with (um).
    virtual int imageWidth() const = 0;
    virtual int imageHeight() const = 0;
    virtual float imagePixelSize() const = 0;
    // The measure page's latest centroid and peak position (um from the sensor centre).
    virtual float measuredCentroidX() const = 0;
    virtual float measuredCentroidY() const = 0;
    virtual float measuredPeakX() const = 0;
    virtual float measuredPeakY() const = 0;

    // The camera set-up page: its active area (in the pixels of the chosen addressing), the pixel
    // size that addressing and the PMF give, the rotation in degrees and the PMF itself.
    virtual int setupAreaWidth() const = 0;
    virtual int setupAreaHeight() const = 0;
    virtual float setupPixelSize() const = 0;
    virtual int setupRotation() const = 0;
    virtual float pmf() const = 0;
    // CTabCamSetup::SetPixelMultiplicationFactor: shown "%.3f", limited, the pixel size rescaled.
    virtual void setPmf(float pmf) = 0;

    // The video trigger is off or the current frame passed it: result texts may change.
    virtual bool resultsMayShow() const = 0;
    // A private message to the main frame (sent, handled before this returns).
    virtual void sendToFrame(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // The current buffer image measured again while capture is stopped (RefreshMainView).
    virtual void refreshMainView() = 0;
    // The tracking graph's origin marker (um).
    virtual void setTrackingOrigin(float x, float y) = 0;
    // The main frame's save-relative-data flag, read by the data logging.
    virtual void setSaveRelativeData(bool on) = 0;
    virtual void showMessage(const std::string& text) = 0;
};

// printf-style text of one number, and the leading number of a text (0 when there is none), as
// the pages' edits show and read them.
std::string formatNumber(const char* pattern, double value);
double readNumber(const std::string& text);

} // namespace lumetra::analysis
