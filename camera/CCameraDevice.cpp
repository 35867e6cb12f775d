/*
 * Keeps a camera's geometry in step between its own fields and the control block sent to the
 * camera, both changed under the recursive register lock. Heights and frame sizes come from one
 * process-wide sensor flag, so that flag has to be right before a device is constructed or given
 * its sensor defaults. Setting an area or a 2x2 mode edits only memory and lowers or raises
 * m_areaChanged; stopping is the one step here that also sends the block.
 */
#include "camera/CCameraDevice.h"

#include "camera/usb/KitDevice.h"
#include "camera/usb/Overlapped.h"

#include <algorithm>

std::atomic<bool> g_fourMegapixelSensor{false};
std::atomic<bool> g_statusReadPending{false};

int SensorHeight() {
    return g_fourMegapixelSensor ? 2048 : 1088;
}

std::string GetCameraDescription() {
    return "USB3.0 Beam Profiling Camera";
}

std::string GetCameraModelName() {
    return g_fourMegapixelSensor ? "Lumetra-B40" : "Lumetra-A30";
}

CCameraDevice::CCameraDevice()
    : m_height(SensorHeight()), m_area{0, 0, kSensorWidth, SensorHeight()},
      m_lpszRegisters(g_fourMegapixelSensor), m_rows(SensorHeight()) {
    ApplyBitDepthPreset();
}

std::size_t CCameraDevice::FrameCapacity() {
    return static_cast<std::size_t>(SensorHeight()) * 4096;
}

// A full line is 2048 pixels of two bytes, and the pixel factor shortens both directions: 1088
// rows at factor 2 give 1088 x 4096 / 4 = 1114112 bytes, which is 544 rows of 1024 pixels. The
// lower bounds keep a zero factor from dividing and negative rows from wrapping to a huge size.
std::size_t CCameraDevice::FrameLength() const {
    const int f = std::max(1, m_pixelFactor.load());
    return static_cast<std::size_t>(std::max(0, m_rows.load())) * 4096 / f / f;
}

// Bytes other than digits are dropped wherever they stand, so the result may be shorter than the
// field, or empty.
std::string CCameraDevice::GetSerialNumber() const {
    std::string serial;
    for (std::size_t i = 0; i < CameraIdentity::kSerialLength; ++i) {
        const auto c = static_cast<char>(m_identity[CameraIdentity::kSerial + i]);
        if (c >= '0' && c <= '9') {
            serial.push_back(c);
        }
    }
    return serial;
}

void CCameraDevice::takeRecordSerial() {
    // The text is built before the lock is taken, so a conversion comparing its record's serial
    // waits only for the move.
    std::string serial = GetSerialNumber();
    std::lock_guard lock(m_recordSerialMutex);
    m_recordSerial = std::move(serial);
}

void CCameraDevice::ApplySensorDefaults() {
    const bool four = g_fourMegapixelSensor;
    const int h = SensorHeight();
    auto lock = LockRegisters();
    m_fourMegapixel = four;
    m_width = kSensorWidth;
    m_height = h;
    m_lpszRegisters.setU16(CameraControlBlock::kRows, static_cast<std::uint16_t>(h));
    m_lpszRegisters.setU16(CameraControlBlock::kFirstRow, 0);
    m_lpszRegisters[86] = four ? 14 : 8;
    m_rows = h;
    m_firstRow = 0;
    m_area = {0, 0, kSensorWidth, h};
    m_areaActive = false;
    // An area still waiting was chosen for the former geometry; left here, the next stop would
    // bring it back.
    m_pendingArea = {};
    // The block now reads the whole sensor without 2x2 addressing; a requested mode is applied
    // again by the next frame request.
    m_addressingMode = 0;
    m_pixelFactor = 1;
    m_lpszRegisters[CameraControlBlock::kSubsampleA] = 0;
    m_lpszRegisters[CameraControlBlock::kSubsampleB] = 0;
    m_lpszRegisters[CameraControlBlock::kPixelFactor] = 1;
    m_lpszRegisters[CameraControlBlock::kMode] &=
        static_cast<std::uint8_t>(~CameraControlBlock::kModeAverage2x2);
}

void CCameraDevice::SetRegionOfInterest(int top, int left, int bottom, int right) {
    const int h = SensorHeight();
    auto lock = LockRegisters();
    m_areaChanged = false;
    if (m_pixelFactor != 2) {
        // An area reaching past the sensor would make the sensor read lines it does not have.
        left = std::clamp(left, 0, kSensorWidth);
        // The clamped left edge is the lower bound here, so a reversed area collapses to an empty
        // one instead of giving clamp crossed limits.
        right = std::clamp(right, left, kSensorWidth);
        top = std::clamp(top, 0, h);
        bottom = std::clamp(bottom, top, h);
        m_area = {left, top, right, bottom};
        // Rows go out in steps of 32 and the first row counts from the sensor's bottom edge. With
        // h = 1088, top 100 and bottom 200 give 128 rows from row 888; top 0 and bottom 20 give 32
        // rows, and the start is pulled back from 1068 to 1056 so that they fit.
        const int rows = std::min((bottom - top + 31) / 32 * 32, h);
        const int first = std::min(h - bottom, h - rows);
        m_lpszRegisters.setU16(CameraControlBlock::kRows, static_cast<std::uint16_t>(rows));
        m_lpszRegisters.setU16(CameraControlBlock::kFirstRow, static_cast<std::uint16_t>(first));
    }
    m_areaActive = !(m_area == CameraRect{0, 0, kSensorWidth, h});
}

void CCameraDevice::ApplyBinningMode() {
    auto lock = LockRegisters();
    if (m_requestedAddressingMode == m_addressingMode && m_requestedPixelFactor == m_pixelFactor) {
        return;
    }
    m_addressingMode = m_requestedAddressingMode;
    m_pixelFactor = m_requestedPixelFactor;
    const int h = SensorHeight();
    auto& block = m_lpszRegisters;
    const auto averageBit = CameraControlBlock::kModeAverage2x2;
    switch (m_addressingMode) {
    case 0:
    case 1:
        block.setU16(CameraControlBlock::kRows, static_cast<std::uint16_t>(h));
        if (m_addressingMode == 1) {
            block[CameraControlBlock::kMode] |= averageBit;
        } else {
            block[CameraControlBlock::kMode] &= static_cast<std::uint8_t>(~averageBit);
        }
        block[CameraControlBlock::kPixelFactor] = 1;
        block[CameraControlBlock::kSubsampleA] = 0;
        block[CameraControlBlock::kSubsampleB] = 0;
        m_area = m_addressingMode == 0 ? CameraRect{0, 0, kSensorWidth, h}
                                       : CameraRect{0, h / 2, kSensorWidth / 2, h};
        break;
    case 2:
        block[CameraControlBlock::kSubsampleA] = 1;
        block[CameraControlBlock::kSubsampleB] = 1;
        block[CameraControlBlock::kPixelFactor] = 2;
        block.setU16(CameraControlBlock::kRows, static_cast<std::uint16_t>(h / 2));
        block[CameraControlBlock::kMode] &= static_cast<std::uint8_t>(~averageBit);
        m_area = {0, h / 2, kSensorWidth / 2, h};
        break;
    default:
        return;
    }
    if (m_addressingMode != 0) {
        // The frame request keeps its rows in the 2x2 modes, so a former active area must not
        // survive here: the camera reads the whole sensor from its first line.
        block.setU16(CameraControlBlock::kFirstRow, 0);
        // Stays at the full height even where the block asks for h / 2 rows, because FrameLength
        // divides by the squared pixel factor itself.
        m_rows = h;
        m_firstRow = 0;
    }
    m_areaChanged = true;
}

void CCameraDevice::ApplyBitDepthPreset() {
    auto lock = LockRegisters();
    m_lpszRegisters.applyBitDepthPreset(m_bits, m_identity);
    m_registersApplied = 1;
}

void CCameraDevice::TakePendingArea() {
    auto lock = LockRegisters();
    // An empty rectangle means nothing is pending. The row registers are not touched here;
    // SetRegionOfInterest derives them.
    if (!m_pendingArea.empty()) {
        m_area = m_pendingArea;
        m_pendingArea = {};
        m_areaChanged = true;
    }
}

bool CCameraDevice::StopAcquisition() {
    // Held until the send returns, so no other holder of the lock can alter the block between the
    // idle command and its sending; TakePendingArea locks again, which the recursive mutex allows.
    auto lock = LockRegisters();
    TakePendingArea();
    m_lpszRegisters[CameraControlBlock::kCommand] = CameraControlBlock::kCommandIdle;
    return SendRegisters();
}
