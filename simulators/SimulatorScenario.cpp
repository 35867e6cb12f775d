/*
 * Turns the JSON text of a scenario into checked structures and works out beam sizes from them.
 * load() reads the file and hands its text to parse(), which goes down through devices, beams and
 * faults with one helper for each object. Every helper is given the place it reads, such as
 * "devices[0].beam", to put into its messages. A bad value throws from any depth and parse() turns
 * that into an error text and an empty result, so a scenario is taken whole or not at all. Keys
 * left out keep their defaults, and unknown keys are refused.
 */
#include "simulators/SimulatorScenario.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace lumetra::simulators {

namespace {

using nlohmann::json;

// A scenario is a small hand-written file; anything larger is not one.
constexpr std::uintmax_t kMaxScenarioBytes = 1024 * 1024;
// Must stay equal to SimulatedProgrammer::kFlashBytes, since checkFlashFile() accepts an existing
// file of just this size.
constexpr std::uintmax_t kFlashFileBytes = 4 * 1024 * 1024;

// A type of its own, so that parse() can pass on these messages as they are and label errors of
// the JSON library differently.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes a misspelt key an error instead of a setting silently left at its default. It also proves
// that the value is an object, so it has to run before the helpers look up keys in it.
void checkKeys(const json& object, const std::string& where,
               std::initializer_list<const char*> allowed) {
    if (!object.is_object()) {
        throw ScenarioError(where + " must be an object");
    }
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const char* name : allowed) {
            known = known || key == name;
        }
        if (!known) {
            throw ScenarioError("unknown key \"" + key + "\" in " + where);
        }
    }
}

// Both limits are allowed values. The fallback is returned without a range check, and a key that
// is present with null is not missing: it is refused as not being a number.
double number(const json& object, const char* key, const std::string& where, double fallback,
              double low, double high) {
    if (!object.contains(key)) {
        return fallback;
    }
    const json& value = object.at(key);
    if (!value.is_number()) {
        throw ScenarioError(where + "." + key + " must be a number");
    }
    const double v = value.get<double>();
    if (!std::isfinite(v) || v < low || v > high) {
        std::ostringstream text;
        text << where << "." << key << " must lie between " << low << " and " << high;
        throw ScenarioError(text.str());
    }
    return v;
}

// The key must exist, so callers ask contains() first. Negative numbers and numbers written with a
// fraction, even 2.0, are refused.
std::uint64_t count(const json& object, const char* key, const std::string& where) {
    const json& value = object.at(key);
    if (!value.is_number_unsigned() &&
        !(value.is_number_integer() && value.get<long long>() >= 0)) {
        throw ScenarioError(where + "." + key + " must be a whole number of at least 0");
    }
    return value.get<std::uint64_t>();
}

// An empty string is a valid result here; callers that need a name test for it themselves.
std::string text(const json& object, const char* key, const std::string& where,
                 const std::string& fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object.at(key).is_string()) {
        throw ScenarioError(where + "." + key + " must be a string");
    }
    return object.at(key).get<std::string>();
}

// Each field is passed in as its own fallback, so the defaults live in BeamScenario alone and need
// no copy here.
BeamScenario parseBeam(const json& object, const std::string& where) {
    checkKeys(object, where,
              {"x", "y", "major", "minor", "angle", "counts_per_ms", "background", "noise", "seed",
               "path", "caustic"});
    BeamScenario beam;
    beam.x = number(object, "x", where, beam.x, -1e5, 1e5);
    beam.y = number(object, "y", where, beam.y, -1e5, 1e5);
    beam.major = number(object, "major", where, beam.major, 0.1, 1e5);
    beam.minor = number(object, "minor", where, beam.minor, 0.1, 1e5);
    beam.angle = number(object, "angle", where, beam.angle, -360, 360);
    beam.countsPerMs = number(object, "counts_per_ms", where, beam.countsPerMs, 0, 1e7);
    beam.background = number(object, "background", where, beam.background, 0, 4095);
    beam.noise = number(object, "noise", where, beam.noise, 0, 4095);
    if (object.contains("seed")) {
        const auto seed = count(object, "seed", where);
        // Checked before narrowing, as the cast would wrap: 4294967296 would turn into seed 0.
        if (seed > 0xFFFFFFFFull) {
            throw ScenarioError(where + ".seed must fit in 32 bits");
        }
        beam.seed = static_cast<std::uint32_t>(seed);
    }
    if (object.contains("path")) {
        const json& path = object.at("path");
        constexpr std::size_t kMaxEntries = 100000;
        // A path that is present needs at least one centre; to have no path, leave the key out.
        if (!path.is_array() || path.empty() || path.size() > kMaxEntries) {
            throw ScenarioError(where + ".path must be a list of 1 to 100000 [x, y] centres");
        }
        for (std::size_t i = 0; i < path.size(); ++i) {
            const json& entry = path[i];
            // The index goes into the message, so a bad entry in a long list can be found, as in
            // "devices[0].beam.path[17]".
            const std::string at = where + ".path[" + std::to_string(i) + "]";
            if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number() ||
                !entry[1].is_number()) {
                throw ScenarioError(at + " must be [x, y]");
            }
            const double x = entry[0].get<double>();
            const double y = entry[1].get<double>();
            if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e5 ||
                std::fabs(y) > 1e5) {
                throw ScenarioError(at + " must lie between -100000 and 100000");
            }
            beam.path.push_back({x, y});
        }
    }
    if (object.contains("caustic")) {
        const json& c = object.at("caustic");
        const std::string at = where + ".caustic";
        checkKeys(c, at, {"bench", "wavelength_nm", "x", "y", "late_after_move_ms"});
        BeamScenario::Caustic caustic;
        // The empty fallback lets one test below catch both a missing and an empty name. A caustic
        // cannot do without its bench file, while its other keys have defaults.
        caustic.bench = text(c, "bench", at, "");
        if (caustic.bench.empty()) {
            throw ScenarioError(at + ".bench must name the bench file");
        }
        caustic.wavelengthNm = number(c, "wavelength_nm", at, caustic.wavelengthNm, 100, 20000);
        // A fraction is cut off, so 12.7 becomes 12; the range keeps the value well within an int.
        caustic.lateAfterMoveMs = static_cast<int>(
            number(c, "late_after_move_ms", at, caustic.lateAfterMoveMs, 0, 60000));
        // Reads one axis. An axis that is left out gets the defaults of CausticAxis, and so does
        // each key left out of one that is given.
        const auto axis = [&](const char* key) {
            BeamScenario::CausticAxis a;
            if (!c.contains(key)) {
                return a;
            }
            const json& o = c.at(key);
            const std::string there = at + "." + key;
            checkKeys(o, there, {"waist_um", "waist_at_mm", "m2"});
            a.waistUm = number(o, "waist_um", there, a.waistUm, 1, 1e5);
            a.waistAtMm = number(o, "waist_at_mm", there, a.waistAtMm, -1e5, 1e5);
            a.m2 = number(o, "m2", there, a.m2, 0.1, 1000);
            return a;
        };
        caustic.x = axis("x");
        caustic.y = axis("y");
        // Set only when the key was given, so an empty optional means a beam without a caustic.
        beam.caustic = caustic;
    }
    return beam;
}

// The fallback is the axis already held by the M2Scenario, so x and y can have different defaults
// and a partial object changes just the keys it names. The lower limits on waist and m2, with the
// one on wavelength, keep the divisor in M2Scenario::diameter() above zero.
M2AxisScenario parseM2Axis(const json& object, const std::string& where,
                           const M2AxisScenario& fallback) {
    checkKeys(object, where, {"waist", "waist_at", "m2"});
    M2AxisScenario axis;
    axis.waist = number(object, "waist", where, fallback.waist, 0.1, 1e5);
    axis.waistAt = number(object, "waist_at", where, fallback.waistAt, -1e5, 1e5);
    axis.m2 = number(object, "m2", where, fallback.m2, 1, 1000);
    return axis;
}

M2Scenario parseM2(const json& object, const std::string& where) {
    checkKeys(object, where,
              {"wavelength", "spots", "first_column", "spacing", "row", "first_distance", "step",
               "camera_offset", "counts_per_ms", "attenuation", "x", "y"});
    M2Scenario m2;
    m2.wavelength = number(object, "wavelength", where, m2.wavelength, 100, 20000);
    m2.spots = static_cast<int>(number(object, "spots", where, m2.spots, 1, 64));
    // number() accepts 3.5 and the cast above would make it 3, so fractions are turned away here.
    // Going through number() first gives a value of the wrong type or range its own message.
    if (object.contains("spots") && !object.at("spots").is_number_integer()) {
        throw ScenarioError(where + ".spots must be a whole number");
    }
    m2.firstColumn = number(object, "first_column", where, m2.firstColumn, -1e5, 1e5);
    m2.spacing = number(object, "spacing", where, m2.spacing, -1e5, 1e5);
    m2.row = number(object, "row", where, m2.row, -1e5, 1e5);
    m2.firstDistance = number(object, "first_distance", where, m2.firstDistance, -1e5, 1e5);
    m2.step = number(object, "step", where, m2.step, -1e5, 1e5);
    m2.cameraOffset = number(object, "camera_offset", where, m2.cameraOffset, -1e5, 1e5);
    m2.countsPerMs = number(object, "counts_per_ms", where, m2.countsPerMs, 0, 1e7);
    m2.attenuation = number(object, "attenuation", where, m2.attenuation, 0, 1);
    if (object.contains("x")) {
        m2.x = parseM2Axis(object.at("x"), where + ".x", m2.x);
    }
    if (object.contains("y")) {
        m2.y = parseM2Axis(object.at("y"), where + ".y", m2.y);
    }
    return m2;
}

// Reads the kind first, because whether "count" is allowed depends on it.
FaultScenario parseFault(const json& object, const std::string& where) {
    checkKeys(object, where, {"kind", "after_frames", "after_ms", "after_pages", "count"});
    // The same names are written out in faultName(); a new kind needs an entry in both places.
    static const std::pair<const char*, FaultKind> kinds[] = {
        {"open_fail", FaultKind::OpenFail},
        {"stall", FaultKind::Stall},
        {"transfer_error", FaultKind::TransferError},
        {"short_frame", FaultKind::ShortFrame},
        {"bad_status", FaultKind::BadStatus},
        {"unplug", FaultKind::Unplug},
        {"replug", FaultKind::Replug},
        {"beam_off", FaultKind::BeamOff},
        {"beam_on", FaultKind::BeamOn},
    };
    // Asked separately so that a missing kind gets its own message rather than being reported as
    // the unknown kind "".
    if (!object.contains("kind")) {
        throw ScenarioError(where + " needs a \"kind\"");
    }
    const std::string kind = text(object, "kind", where, "");
    FaultScenario fault;
    bool found = false;
    for (const auto& [name, value] : kinds) {
        if (kind == name) {
            fault.kind = value;
            found = true;
        }
    }
    if (!found) {
        throw ScenarioError(where + ".kind \"" + kind + "\" is not a fault kind");
    }
    // The triggers are optionals, so an explicit 0 stays distinct from a trigger that was not
    // given.
    if (object.contains("after_frames")) {
        fault.afterFrames = count(object, "after_frames", where);
    }
    if (object.contains("after_ms")) {
        fault.afterMs = count(object, "after_ms", where);
    }
    if (object.contains("after_pages")) {
        fault.afterPages = count(object, "after_pages", where);
    }
    // Adds up how many triggers are set. None or one passes; "after_frames" together with
    // "after_ms" gives 2 and is refused.
    if (int{fault.afterFrames.has_value()} + int{fault.afterMs.has_value()} +
            int{fault.afterPages.has_value()} >
        1) {
        throw ScenarioError(where +
                            " takes one of \"after_frames\", \"after_ms\" and \"after_pages\"");
    }
    if (object.contains("count")) {
        if (fault.kind != FaultKind::OpenFail) {
            throw ScenarioError(where + ".count is only for \"open_fail\"");
        }
        const auto n = count(object, "count", where);
        // The limit also makes the cast to 32 bits below lossless.
        if (n > 1000000) {
            throw ScenarioError(where + ".count is too large");
        }
        fault.count = static_cast<std::uint32_t>(n);
    }
    return fault;
}

// A flash file is either not there yet (the programmer creates it erased) or holds the whole flash.
void checkFlashFile(const std::string& path, const std::string& where) {
    if (path.empty()) {
        throw ScenarioError(where + ".flash must name a file");
    }
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before `ec`, because status() may set an error code for a missing file too, and a
    // missing file is allowed.
    if (status.type() == std::filesystem::file_type::not_found) {
        return;
    }
    // The order matters: the size is asked for only once the path is known to be a regular file,
    // and the last `ec` is the one set by file_size().
    if (ec || status.type() != std::filesystem::file_type::regular ||
        std::filesystem::file_size(path, ec) != kFlashFileBytes || ec) {
        throw ScenarioError(where + ".flash \"" + path + "\" must be a file of " +
                            std::to_string(kFlashFileBytes) + " bytes, or not exist yet");
    }
}

// Splits at the first dot, so "1.25" gives 1 and 25. In "1.2.3" the second part is "2.3", which is
// refused because of its dot.
std::pair<std::uint8_t, std::uint8_t> parseFirmware(const std::string& value,
                                                    const std::string& where) {
    const auto dot = value.find('.');
    auto part = [&](const std::string& digits) {
        // Length and digits are tested before stoi(), whose own exceptions are of types parse()
        // does not catch. Three digits cannot overflow an int, and the last test cuts 256 to 999.
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(digits) > 255) {
            throw ScenarioError(where + ".firmware must read major.minor, each 0 to 255");
        }
        return static_cast<std::uint8_t>(std::stoi(digits));
    };
    if (dot == std::string::npos) {
        throw ScenarioError(where + ".firmware must read major.minor, each 0 to 255");
    }
    return {part(value.substr(0, dot)), part(value.substr(dot + 1))};
}

// An empty object is a valid device: a camera with the 4MP sensor at super speed. The place in
// `where` is extended for each nested object, so messages give the full path to the bad value.
DeviceScenario parseDevice(const json& object, const std::string& where) {
    checkKeys(object, where,
              {"state", "serial", "firmware", "sensor", "speed", "beam", "m2", "max_fps", "faults",
               "flash", "jig"});
    DeviceScenario device;
    const std::string state = text(object, "state", where, "camera");
    if (state == "camera") {
        device.state = DeviceState::Camera;
    } else if (state == "bootloader") {
        device.state = DeviceState::BootLoader;
    } else if (state == "programmer") {
        device.state = DeviceState::Programmer;
    } else {
        throw ScenarioError(where + ".state must be \"camera\", \"bootloader\" or \"programmer\"");
    }
    device.serial = text(object, "serial", where, device.serial);
    // size() counts bytes, so a character outside ASCII uses up more than one of the six.
    if (device.serial.size() > 6) {
        throw ScenarioError(where + ".serial holds at most 6 characters");
    }
    if (object.contains("firmware")) {
        // parseFirmware() returns major and minor as a pair, and tie() assigns both at once.
        // Without the key the defaults of DeviceScenario stay.
        std::tie(device.firmwareMajor, device.firmwareMinor) =
            parseFirmware(text(object, "firmware", where, ""), where);
    }
    const std::string sensor = text(object, "sensor", where, "4MP");
    if (sensor == "4MP") {
        device.sensor = SensorKind::FourMegapixel;
    } else if (sensor == "2MP") {
        device.sensor = SensorKind::TwoMegapixel;
    } else {
        throw ScenarioError(where + ".sensor must be \"4MP\" or \"2MP\"");
    }
    const std::string speed = text(object, "speed", where, "super");
    if (speed == "super") {
        device.speed = BusSpeed::Super;
    } else if (speed == "high") {
        device.speed = BusSpeed::High;
    } else if (speed == "full") {
        device.speed = BusSpeed::Full;
    } else {
        throw ScenarioError(where + ".speed must be \"super\", \"high\" or \"full\"");
    }
    if (object.contains("beam")) {
        device.beam = parseBeam(object.at("beam"), where + ".beam");
    }
    if (object.contains("m2")) {
        device.m2 = parseM2(object.at("m2"), where + ".m2");
    }
    device.maxFps = number(object, "max_fps", where, 0, 0, 10000);
    if (object.contains("faults")) {
        const json& faults = object.at("faults");
        if (!faults.is_array()) {
            throw ScenarioError(where + ".faults must be an array");
        }
        for (std::size_t i = 0; i < faults.size(); ++i) {
            device.faults.push_back(
                parseFault(faults[i], where + ".faults[" + std::to_string(i) + "]"));
        }
    }
    if (object.contains("flash")) {
        device.flashFile = text(object, "flash", where, "");
        // Checked while parsing, so a file of the wrong size is reported with the scenario and not
        // when the programmer first uses it. Nothing is created here.
        checkFlashFile(device.flashFile, where);
    }
    if (object.contains("jig")) {
        device.jigFile = text(object, "jig", where, "");
        // A jig that is named must have a file; leaving the key out is the way to have none.
        if (device.jigFile.empty()) {
            throw ScenarioError(where + ".jig must name the jig's state file");
        }
    }
    return device;
}

} // namespace

// Spots count from 0. With first_distance 100, camera_offset 5, step 10 and no extra offset, spot
// 3 lies at 100 + 5 + 30 = 135.
double M2Scenario::distance(int spot, double extraOffset) const {
    return firstDistance + cameraOffset + extraOffset + spot * step;
}

// Diameter in um at a distance in mm. `theta` is the full far-field angle of a beam whose waist is
// given as a diameter. A 200 um waist with m2 1 at 1000 nm gives 0.006366 rad; 100 mm from the
// waist that adds 636.6 um in quadrature, about 667.3 um in all.
double BeamScenario::Caustic::diameter(const CausticAxis& axis, double zMm) const {
    const double theta =
        4 * axis.m2 * wavelengthNm * 1e-9 / (std::numbers::pi * axis.waistUm * 1e-6); // rad
    // In um like the waist, so that theta times dz can be added to it in quadrature. The sign
    // drops out in the square: the beam is the same size on both sides of its waist.
    const double dz = (zMm - axis.waistAtMm) * 1000.0;                                // um
    return std::sqrt(axis.waistUm * axis.waistUm + theta * theta * dz * dz);
}

// The same curve as Caustic::diameter(), written with the Rayleigh length. um squared over nm
// comes out in mm, so no factor is needed. For a waist of 200, m2 1 and wavelength 1000, zR is
// 31.4 mm; there the diameter is 200 times the root of 2, about 282.8, and 100 mm from the waist
// about 667.3.
double M2Scenario::diameter(const M2AxisScenario& axis, double z) const {
    // zR = pi w0^2 / (4 M2 lambda), in mm from um and nm.
    const double zR = std::numbers::pi * axis.waist * axis.waist / (4 * axis.m2 * wavelength);
    const double u = (z - axis.waistAt) / zR;
    return axis.waist * std::sqrt(1 + u * u);
}

// One device with every field at its default. parse() does not fall back to this: a text without
// "devices" gets no device added.
SimulatorScenario SimulatorScenario::defaultScenario() {
    SimulatorScenario scenario;
    scenario.devices.emplace_back();
    return scenario;
}

// `error` is written only when the result is empty. Just the two exception types below are turned
// into a message, so a helper that finds a bad value must throw ScenarioError.
std::optional<SimulatorScenario> SimulatorScenario::parse(const std::string& text,
                                                          std::string& error) {
    try {
        const json root = json::parse(text);
        checkKeys(root, "the scenario", {"devices"});
        SimulatorScenario scenario;
        if (root.contains("devices")) {
            const json& devices = root.at("devices");
            if (!devices.is_array()) {
                throw ScenarioError("devices must be an array");
            }
            if (devices.size() > 16) {
                throw ScenarioError("a scenario holds at most 16 devices");
            }
            for (std::size_t i = 0; i < devices.size(); ++i) {
                scenario.devices.push_back(
                    parseDevice(devices[i], "devices[" + std::to_string(i) + "]"));
            }
        }
        return scenario;
    } catch (const json::exception& e) {
        error = std::string("the scenario is not valid JSON: ") + e.what();
    } catch (const ScenarioError& e) {
        error = e.what();
    }
    return std::nullopt;
}

std::optional<SimulatorScenario> SimulatorScenario::load(const std::string& path,
                                                         std::string& error) {
    std::error_code ec;
    // The size is asked for first, so an oversized file is refused before any of it is read into
    // memory.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot read the scenario file " + path;
        return std::nullopt;
    }
    if (size > kMaxScenarioBytes) {
        error = "the scenario file " + path + " is too large";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    // Tests the input stream, which is in a failed state when the file could not be opened. An
    // empty file gets past this and is refused by parse() as invalid JSON.
    if (!in) {
        error = "cannot read the scenario file " + path;
        return std::nullopt;
    }
    auto scenario = parse(contents.str(), error);
    if (!scenario) {
        // parse() knows nothing of files, so the path is put in front here, giving for example
        // "lab.json: devices must be an array".
        error = path + ": " + error;
    }
    return scenario;
}

// The reverse of the name table in parseFault(), with the same spelling, so a printed fault can be
// found again in its scenario. A value outside the enumeration gives an empty string.
std::string SimulatorScenario::faultName(FaultKind kind) {
    switch (kind) {
    case FaultKind::OpenFail:
        return "open_fail";
    case FaultKind::Stall:
        return "stall";
    case FaultKind::TransferError:
        return "transfer_error";
    case FaultKind::ShortFrame:
        return "short_frame";
    case FaultKind::BadStatus:
        return "bad_status";
    case FaultKind::Unplug:
        return "unplug";
    case FaultKind::Replug:
        return "replug";
    case FaultKind::BeamOff:
        return "beam_off";
    case FaultKind::BeamOn:
        return "beam_on";
    }
    return "";
}

} // namespace lumetra::simulators
