#pragma once

#include <bit>
#include <cstdint>

// The program's private window messages. Each code has one meaning per receiving window; almost
// all are sent with the synchronous message call (platform/MessageCall.h), only
// UM_COLOR_LEGEND_CLOSED is posted. Floats travel as the raw bits of a 32-bit float in wParam or
// lParam (floatToWParam / floatToLParam and paramToFloat below).

inline constexpr unsigned WM_USER = 0x0400;

// receiver: CTabMeasure. wParam 0 = measure (lParam the CImageRecord*), 1 = clear (lParam the
// peak).
inline constexpr unsigned UM_MEASURE_FRAME = WM_USER + 0x02;
// receiver: frame. Quick saves of the current image.
inline constexpr unsigned UM_SAVE_IMAGE_LMT = WM_USER + 0x05;
inline constexpr unsigned UM_SAVE_IMAGE_TXT = WM_USER + 0x06;
inline constexpr unsigned UM_SAVE_IMAGE_BMP = WM_USER + 0x07;
// receiver: CTabCamSetup. Inverts the current camera's automatic exposure.
inline constexpr unsigned UM_TOGGLE_AUTO_EXPOSURE = WM_USER + 0x08;
// receiver: frame. wParam: CrosshairProfileSet* (owned by the sender until the call returns).
inline constexpr unsigned UM_CROSSHAIR_PROFILES = WM_USER + 0x0A;
// receiver: frame. lParam: crosshair angle in degrees (float).
inline constexpr unsigned UM_CROSSHAIR_ANGLE = WM_USER + 0x0B;
// receiver: frame. wParam, lParam: crosshair centre x, y in um (float).
inline constexpr unsigned UM_CROSSHAIR_CENTER = WM_USER + 0x0C;
// receiver: frame. wParam, lParam: x of the last pixel column, y of the last pixel row, um (float).
inline constexpr unsigned UM_SENSOR_EXTENT = WM_USER + 0x0D;
// receiver: frame. wParam: list item of the measure page (definition 0-4, centre 0-2,
// orientation 0-3).
inline constexpr unsigned UM_SET_DIAMETER_METHOD = WM_USER + 0x0E;
inline constexpr unsigned UM_SET_CENTER_MODE = WM_USER + 0x0F;
inline constexpr unsigned UM_SET_ORIENTATION_MODE = WM_USER + 0x10;
// receiver: frame. wParam, lParam: user origin x, y in um (float).
inline constexpr unsigned UM_FIXED_CROSSHAIR_POS = WM_USER + 0x12;
// receiver: frame. wParam: user angle in degrees (float).
inline constexpr unsigned UM_FIXED_CROSSHAIR_ANGLE = WM_USER + 0x13;
// receiver: frame. Shows (or brings to front) the fixed-crosshair page.
inline constexpr unsigned UM_FIXED_CROSSHAIR_TOGGLE = WM_USER + 0x14;
// receiver: frame. wParam: 0 automatic, 1 manual.
inline constexpr unsigned UM_SET_EXPOSURE_MODE = WM_USER + 0x15;
// receiver: frame. wParam: exposure in ms (float); lParam 100.0 (float), ignored.
inline constexpr unsigned UM_SET_EXPOSURE = WM_USER + 0x16;
// receivers: CPlot3D, CPlot2D; sent by their redraw threads.
inline constexpr unsigned UM_RENDER_3D = WM_USER + 0x17;
inline constexpr unsigned UM_RENDER_2D = WM_USER + 0x18;
// receiver: frame. wParam, lParam: centre x, y in um (float).
inline constexpr unsigned UM_BEAM_CENTER = WM_USER + 0x19;
// receiver: frame. lParam: orientation in degrees (float).
inline constexpr unsigned UM_BEAM_ORIENTATION = WM_USER + 0x1A;
// receiver: frame. wParam, lParam: diameter x, y in um (float).
inline constexpr unsigned UM_BEAM_DIAMETERS = WM_USER + 0x1B;
// receiver: frame. wParam, lParam: centroid x, y in um (float).
inline constexpr unsigned UM_BEAM_CENTROID = WM_USER + 0x1C;
// receiver: frame. Recompute and show the current record again.
inline constexpr unsigned UM_RECOMPUTE = WM_USER + 0x1D;
// receiver: frame. Measure the shown buffer image again (only while capture is stopped, the
// buffer holds images and no animation runs).
inline constexpr unsigned UM_RELOAD_BUFFER_IMAGE = WM_USER + 0x1E;
// receiver: frame. wParam: M2 image number (1-based).
inline constexpr unsigned UM_LOAD_M2_BUFFER_IMAGE = WM_USER + 0x26;
// receiver: CTabM2Manual.
inline constexpr unsigned UM_M2_OPEN_FILE = WM_USER + 0x27;
inline constexpr unsigned UM_M2_EXPORT = WM_USER + 0x28;
inline constexpr unsigned UM_M2_SAVE_FILE = WM_USER + 0x29;
inline constexpr unsigned UM_M2_CLEAR_ALL = WM_USER + 0x2A;
// receiver: frame. The custom report's "Print".
inline constexpr unsigned UM_PRINT_PREPARE = WM_USER + 0x2B;
// receiver: frame. Next step of the buffer animation.
inline constexpr unsigned UM_ANIMATE_NEXT = WM_USER + 0x2E;
// receiver: frame. Posted by the colour legend when its window is destroyed.
inline constexpr unsigned UM_COLOR_LEGEND_CLOSED = WM_USER + 0x2F;
// receiver: view. Sent by the camera search thread and CLumetraView::ConnectCamera.
inline constexpr unsigned UM_OPEN_UTILITY_TOOLS = WM_USER + 0x30;
inline constexpr unsigned UM_SHOW_SEARCH_DEVICE = WM_USER + 0x31;
inline constexpr unsigned UM_HIDE_SEARCH_DEVICE = WM_USER + 0x32;
inline constexpr unsigned UM_CAMERA_CONNECTED = WM_USER + 0x33;
// receiver: frame. wParam: 0 end of acquisition (processing thread), 1 start request, 2 stop
// request (pipe); lParam the same as wParam from the pipe, 0 from the thread.
inline constexpr unsigned UM_REMOTE_CAPTURE = WM_USER + 0x34;
// receiver: CTabM2Manual; sent by the stage and M2 set-up threads.
inline constexpr unsigned UM_M2_CHECK_ATTENUATION = WM_USER + 0x37;
inline constexpr unsigned UM_M2_ADD_BEAM = WM_USER + 0x39;
inline constexpr unsigned UM_M2_CALCULATE = WM_USER + 0x3A;
inline constexpr unsigned UM_M2_GET_FRAME_PERIOD = WM_USER + 0x3B;
inline constexpr unsigned UM_M2_STAGE_SETTINGS = WM_USER + 0x3C;
inline constexpr unsigned UM_M2_STAGE_START = WM_USER + 0x3D;
inline constexpr unsigned UM_M2_STAGE_STOP = WM_USER + 0x3E;
// receiver: frame. Semicolon-separated pixel matrix of the current image.
inline constexpr unsigned UM_EXPORT_PIXEL_MATRIX = WM_USER + 0x3F;
// receiver: frame. wParam 1, lParam 1.
inline constexpr unsigned UM_TOGGLE_DIVERGENCE = WM_USER + 0x40;
// receiver: frame. wParam: focal length in mm (float); lParam 1.
inline constexpr unsigned UM_SET_FOCAL_LENGTH = WM_USER + 0x41;
// receiver: frame.
inline constexpr unsigned UM_SAVE_IMAGE_JPG = WM_USER + 0x42;
inline constexpr unsigned UM_TOGGLE_2D_PALETTE = WM_USER + 0x43;
inline constexpr unsigned UM_TOGGLE_IR_FILTER = WM_USER + 0x44;
inline constexpr unsigned UM_TOGGLE_SMOOTHING = WM_USER + 0x45;
inline constexpr unsigned UM_TOGGLE_DESPECKLE = WM_USER + 0x46;
inline constexpr unsigned UM_TOGGLE_NORMALIZE = WM_USER + 0x47;
// receiver: CTabM2Manual. lParam: the path of an .m2nvx file (const char*, UTF-8, NUL-terminated),
// valid until the call returns.
inline constexpr unsigned UM_M2_OPEN_FILE_PATH = WM_USER + 0x48;
// receiver: frame. wParam: centroid x in um (float) in its low half and the measured frame's pixel
// size in um (float) in its high half (trackCentreWParam, trackCentrePixelSize); lParam: centroid
// y in um (float). Sent for a measurement whose centre enters the tracking history (decided when
// it was measured: once per frame, none held back).
inline constexpr unsigned UM_TRACK_CENTRE = WM_USER + 0x49;

namespace lumetra::shell {

// Floats travel as their 32-bit patterns in the low half of a parameter.
constexpr std::uintptr_t floatToWParam(float value) {
    return static_cast<std::uintptr_t>(std::bit_cast<std::uint32_t>(value));
}
constexpr std::intptr_t floatToLParam(float value) {
    return static_cast<std::intptr_t>(std::bit_cast<std::uint32_t>(value));
}
constexpr float paramToFloat(std::uintptr_t param) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(param & 0xFFFFFFFFu));
}
constexpr float paramToFloat(std::intptr_t param) {
    return paramToFloat(static_cast<std::uintptr_t>(param));
}

// UM_TRACK_CENTRE carries the pixel size of the frame it was measured in, so the GUI thread never
// reads the working record that the processing thread is filling.
static_assert(sizeof(std::uintptr_t) >= 8, "UM_TRACK_CENTRE packs two floats in wParam");
constexpr std::uintptr_t trackCentreWParam(float x, float pixelSize) {
    return floatToWParam(x) |
           (static_cast<std::uintptr_t>(std::bit_cast<std::uint32_t>(pixelSize)) << 32);
}
constexpr float trackCentrePixelSize(std::uintptr_t wParam) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(wParam >> 32));
}

} // namespace lumetra::shell
