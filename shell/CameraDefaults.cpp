/*
 * Puts a camera into its start-up state and records the same defaults in the setup structure. The
 * exposure is set as a time and also as a line count spread over three control bytes, which are
 * sent before gain, pixel factor and subsampling are set.
 */
#include "shell/CameraDefaults.h"

#include <algorithm>
#include <cmath>

namespace lumetra::shell {

std::uint32_t exposureLinesFor(double seconds, int bits) {
    const double lineTime = 129.0 * static_cast<double>(static_cast<float>(bits)) / 150000000.0;
    // At 10 bits a line takes 8.6 microseconds, so 0.01 s gives 1162.79 - 4.3, cut to 1158 lines.
    const double lines = std::trunc(seconds / lineTime - 4.3);
    // Written as a negation so that NaN also ends up at the minimum of 1.
    if (!(lines >= 1.0)) {
        return 1;
    }
    // 16777215 is the largest value that fits the three bytes; limiting it before the cast also
    // keeps the conversion in range.
    return static_cast<std::uint32_t>(std::min(lines, 16777215.0));
}

CameraDefaultsResult applyCameraDefaults(StartupCamera& camera, CamSetupDefaults& setup) {
    // Having no camera counts as success and leaves setup untouched.
    if (camera.cameraListEmpty()) {
        return CameraDefaultsResult::Done;
    }
    if (!camera.hasTransferBuffers()) {
        return CameraDefaultsResult::NoTransferBuffers;
    }
    setup = CamSetupDefaults{};
    setup.height = camera.fourMegapixelSensor() ? 2048 : 1088;

    const double exposureMs = std::clamp(setup.exposureMs, 0.06, 200.0);
    const float seconds = static_cast<float>(exposureMs / 1000.0);
    camera.setExposureSeconds(seconds);
    const std::uint32_t lines = exposureLinesFor(seconds, camera.bitDepth());
    // Lowest byte first: 1158 is 0x000486 and is stored as 0x86, 0x04, 0x00.
    camera.setControlByte(kExposureLinesByte, static_cast<std::uint8_t>(lines & 0xFF));
    camera.setControlByte(kExposureLinesByte + 1, static_cast<std::uint8_t>((lines >> 8) & 0xFF));
    camera.setControlByte(kExposureLinesByte + 2, static_cast<std::uint8_t>((lines >> 16) & 0xFF));
    camera.sendControlBlock();

    camera.setGain(static_cast<float>(setup.gain));
    camera.setRequestedPixelFactor(1);
    camera.setRequestedSubSampling(0);
    return CameraDefaultsResult::Done;
}

} // namespace lumetra::shell
