#include "camera/CCameraDevice.h"

#include "platform/MessageBox.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace {

struct FileLine {
    const char* key;
    std::size_t identityByte;
};

// Lines 3..16: the six calibration values and register 121 of each bit depth.
constexpr FileLine kRegisterLines[] = {
    {"Register98_10: ", 5},   {"Register99_10: ", 6},   {"Register100_10: ", 7},
    {"Register101_10: ", 8},  {"Register102_10: ", 9},  {"Register103_10: ", 10},
    {"Register121_10: ", 32}, {"Register98_12: ", 11},  {"Register99_12: ", 12},
    {"Register100_12: ", 13}, {"Register101_12: ", 14}, {"Register102_12: ", 15},
    {"Register103_12: ", 16}, {"Register121_12: ", 33},
};

// The text after the key word of a line ("Key: value" -> "value").
std::string_view valueOf(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    return line.substr(i);
}

// Leading integer of a text, in the C locale; false when there is none.
bool parseInt(std::string_view text, long long& value, std::string_view* rest = nullptr) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
    }
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc()) {
        return false;
    }
    if (rest) {
        *rest = std::string_view(ptr, static_cast<std::size_t>(end - ptr));
    }
    return true;
}

bool readLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// One "%i" of the C library: optional blanks, sign, then decimal, octal (0...) or hex (0x...).
bool scanInteger(std::string_view& text, long long& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    const std::string chunk(text.substr(i, 64));
    if (chunk.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(chunk.c_str(), &end, 0);
    if (end == chunk.c_str() || errno == ERANGE) {
        return false;
    }
    value = parsed;
    text.remove_prefix(i + static_cast<std::size_t>(end - chunk.c_str()));
    return true;
}

bool scanLiteral(std::string_view& text, std::string_view literal) {
    if (text.substr(0, literal.size()) != literal) {
        return false;
    }
    text.remove_prefix(literal.size());
    return true;
}

void skipBlanks(std::string_view& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
}

// One line of at most `limit` characters after its CR: a longer one is read on to its end
// without being kept, and `tooLong` says so. False at the end of the text.
bool readBoundedLine(std::istream& in, std::string& line, std::size_t limit, bool& tooLong) {
    line.clear();
    tooLong = false;
    std::streambuf* text = in.rdbuf();
    bool any = false;
    for (int c = text->sbumpc(); c != std::char_traits<char>::eof(); c = text->sbumpc()) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() == limit + 1) {
            // One character more than a line may hold (the CR aside): the rest is skipped.
            tooLong = true;
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!any) {
        return false;
    }
    if (!tooLong && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    tooLong = tooLong || line.size() > limit;
    return true;
}

// "m_lpszRegisters[%i] = %i", read the way the C library's scanner reads it.
bool parseAssignment(std::string_view line, long long& index, long long& value) {
    if (!scanLiteral(line, "m_lpszRegisters[") || !scanInteger(line, index) ||
        !scanLiteral(line, "]")) {
        return false;
    }
    skipBlanks(line);
    if (!scanLiteral(line, "=")) {
        return false;
    }
    return scanInteger(line, value);
}

} // namespace

void CCameraDevice::SaveRegisterFile(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return;
    }
    const auto& id = m_identity;
    out << "Version: " << int(id[CameraIdentity::kVersion]) << "\r\n";
    out << "Firmware: " << int(id[CameraIdentity::kFirmwareMajor]) << "."
        << int(id[CameraIdentity::kFirmwareMinor]) << "\r\n";
    for (const auto& line : kRegisterLines) {
        out << line.key << int(id[line.identityByte]) << "\r\n";
    }
    out << "SerialNumber: " << id.serialChars() << "\r\n";
    out << "CalibrationTime: " << static_cast<std::int32_t>(id.calibrationTime());
}

void CCameraDevice::LoadRegisterFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return;
    }
    // Fields are read by position; the key words themselves are ignored. A line that does not
    // hold its value leaves that field unchanged.
    auto& id = m_identity;
    std::string line;
    long long value = 0;
    if (readLine(in, line) && parseInt(valueOf(line), value)) {
        id[CameraIdentity::kVersion] = static_cast<std::uint8_t>(value);
    }
    if (readLine(in, line)) {
        long long minor = 0;
        std::string_view rest;
        if (parseInt(valueOf(line), value, &rest) && !rest.empty() && rest.front() == '.' &&
            parseInt(rest.substr(1), minor)) {
            id[CameraIdentity::kFirmwareMajor] = static_cast<std::uint8_t>(value);
            id[CameraIdentity::kFirmwareMinor] = static_cast<std::uint8_t>(minor);
        }
    }
    for (const auto& entry : kRegisterLines) {
        if (readLine(in, line) && parseInt(valueOf(line), value)) {
            id[entry.identityByte] = static_cast<std::uint8_t>(value);
        }
    }
    if (readLine(in, line)) {
        std::string serial;
        for (char c : valueOf(line)) {
            if (serial.size() == CameraIdentity::kSerialLength) {
                break;
            }
            if (!std::isspace(static_cast<unsigned char>(c))) {
                serial.push_back(c);
            }
        }
        if (serial.size() == CameraIdentity::kSerialLength) {
            id.setSerialChars(serial);
        }
    }
    if (readLine(in, line) && parseInt(valueOf(line), value)) {
        id.setCalibrationTime(static_cast<std::int32_t>(value));
    }
}

void CCameraDevice::LoadRegisterScript(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return;
    }
    constexpr std::size_t kMaxLine = 1024;
    // The script is read whole first, without the register lock, which the grab thread needs:
    // each byte keeps the last value assigned to it, and the bad lines are counted, the first
    // few by number.
    constexpr std::size_t kLinesShown = 10;
    std::array<std::optional<std::uint8_t>, CameraControlBlock::kSize> assigned{};
    std::vector<int> shown;
    long long bad = 0;
    std::string line;
    bool tooLong = false;
    int k = 0;
    while (readBoundedLine(in, line, kMaxLine, tooLong)) {
        long long index = 0;
        long long value = 0;
        // Indices outside the block are reported like malformed lines: nothing is written.
        if (!tooLong && parseAssignment(line, index, value) && index >= 0 &&
            index < static_cast<long long>(CameraControlBlock::kSize)) {
            assigned[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
        } else {
            if (shown.size() < kLinesShown) {
                shown.push_back(k);
            }
            ++bad;
        }
        ++k;
    }
    {
        auto lock = LockRegisters();
        for (std::size_t i = 0; i < assigned.size(); ++i) {
            if (assigned[i]) {
                m_lpszRegisters[i] = *assigned[i];
            }
        }
        m_identity = m_lpszRegisters.identity();
        takeRecordSerial();
    }
    // The boxes wait for the user with no lock held; a script with many bad lines ends with one
    // box that counts them instead of a box for each.
    for (int number : shown) {
        char text[32];
        std::snprintf(text, sizeof text, "Error line : %i", number);
        lumetra::platform::messageBox(text);
    }
    if (bad > static_cast<long long>(shown.size())) {
        lumetra::platform::messageBox(
            "Error lines : " + std::to_string(bad) +
            " lines of the script are not register assignments (the first " +
            std::to_string(shown.size()) + " were shown one by one)");
    }
}
