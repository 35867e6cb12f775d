/*
 * Stores the calibration as a flat run of binary values and reads it back in the same order, so
 * Save and Load have to change together. Load fills a copy and checks it before assigning it to
 * the object, so a throw on the way leaves the old values in place.
 */
#include "m2/CM2CalibrationSettings.h"

#include "platform/Archive.h"
#include "platform/FileReplace.h"

#include <cmath>
#include <string>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;

void CM2CalibrationSettings::Save(const std::filesystem::path& path) const {
    lumetra::platform::storeReplacing(path, [this](Archive& ar) {
        // The literal must stay a float, since the field takes four bytes: 4 for the mode and 4 x
        // 4 for the floats make the 20 that Load asks for.
        ar << m_mode << m_wavelength << m_focalLength << 0.0f << m_lensSensorDistance;
        if (m_mode == kMovingStage) {
            ar << m_waist1X << m_waist1Y << m_moveDistance << m_waist2X << m_waist2Y
               << m_referencePosition;
        }
    });
}

void CM2CalibrationSettings::Load(const std::filesystem::path& path) {
    Archive ar = Archive::openForLoading(path);
    const auto bad = [&path](const std::string& why) {
        return ArchiveException(ArchiveException::Cause::BadFormat,
                                path.filename().string() + ": " + why);
    };
    if (ar.remaining() < 20) {
        throw bad("the file is too short for a calibration");
    }
    CM2CalibrationSettings read = *this;
    ar >> read.m_mode >> read.m_wavelength >> read.m_focalLength >> read.m_reserved >>
        read.m_lensSensorDistance;
    if (read.m_mode != kMovingStage && read.m_mode != kRealTime && read.m_mode != kAtLens) {
        throw bad("unknown calibration mode " + std::to_string(read.m_mode));
    }
    if (read.m_mode == kMovingStage) {
        // Six doubles of 8 bytes each make 48.
        if (ar.remaining() < 48) {
            throw bad("the Moving Stage calibration is incomplete");
        }
        ar >> read.m_waist1X >> read.m_waist1Y >> read.m_moveDistance >> read.m_waist2X >>
            read.m_waist2Y >> read.m_referencePosition;
    }
    for (const float v : {read.m_wavelength, read.m_focalLength, read.m_lensSensorDistance}) {
        if (!std::isfinite(v) || !(v > 0)) {
            throw bad("wavelength, focal length and lens-sensor distance must be above 0");
        }
    }
    // The object keeps its own reserved value; the one in the file is read just to step over its
    // bytes.
    read.m_reserved = m_reserved;
    *this = read;
}
