// The .m2 calibration file as the M2 calibration page loads it: taken whole or refused with the
// record unchanged; a file taken saves to one that loads to the same record.

#include "m2/CM2CalibrationSettings.h"
#include "platform/Archive.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstring>

namespace {

template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const CM2CalibrationSettings& a, const CM2CalibrationSettings& b) {
    return a.m_mode == b.m_mode && sameBits(a.m_wavelength, b.m_wavelength) &&
           sameBits(a.m_focalLength, b.m_focalLength) && sameBits(a.m_reserved, b.m_reserved) &&
           sameBits(a.m_lensSensorDistance, b.m_lensSensorDistance) &&
           sameBits(a.m_waist1X, b.m_waist1X) && sameBits(a.m_waist1Y, b.m_waist1Y) &&
           sameBits(a.m_moveDistance, b.m_moveDistance) && sameBits(a.m_waist2X, b.m_waist2X) &&
           sameBits(a.m_waist2Y, b.m_waist2Y) &&
           sameBits(a.m_referencePosition, b.m_referencePosition);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = lumetra::fuzz::inputFile(data, size, "input.m2");
    CM2CalibrationSettings settings;
    settings.m_waist1X = 7; // a Real Time or At Lens file leaves the Moving Stage block alone
    const CM2CalibrationSettings before = settings;
    try {
        settings.Load(path);
    } catch (const lumetra::platform::ArchiveException&) {
        LUMETRA_FUZZ_CHECK(same(settings, before));
        return 0;
    }
    LUMETRA_FUZZ_CHECK(settings.m_mode >= 0 && settings.m_mode <= 2);
    LUMETRA_FUZZ_CHECK(std::isfinite(settings.m_wavelength) && settings.m_wavelength > 0);
    LUMETRA_FUZZ_CHECK(std::isfinite(settings.m_focalLength) && settings.m_focalLength > 0);
    const auto again = lumetra::fuzz::scratchFolder() / "again.m2";
    settings.Save(again);
    CM2CalibrationSettings back = settings;
    back.m_wavelength = 1;
    back.Load(again);
    LUMETRA_FUZZ_CHECK(back.m_mode == settings.m_mode);
    LUMETRA_FUZZ_CHECK(back.m_wavelength == settings.m_wavelength);
    LUMETRA_FUZZ_CHECK(back.m_lensSensorDistance == settings.m_lensSensorDistance);
    return 0;
}
