/*
 * Turns typed text or a slider position into a number the frame can apply, or into a refusal
 * message, for some edits with the text to put back. Integers are read strictly and reach the
 * index and size rules as optionals, while levels and exposures take the number that leads the
 * text. Nothing is kept between calls: the capacity, last valid number and image count come in as
 * arguments.
 */
#include "shell/RibbonEditRules.h"

#include "camera/CImageBuffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lumetra::shell {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string formatFixed(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminator, so the returned end pointer bounds the string.
    return std::string(text, result.ptr);
}

constexpr double kSliderFullScaleMs = 199.94;
constexpr double kSliderMinimumMs = 0.06;

} // namespace

std::optional<int> RibbonEditRules::parseInt(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus is removed by hand; without this test
        // "+-5" would then pass as -5.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

double RibbonEditRules::parseLeadingNumber(std::string_view text, std::size_t maxChars) {
    // The cut comes before the blanks are skipped, so leading blanks use up the allowance: two
    // blanks and "12.3456" with a limit of 6 read as 12.3.
    text = text.substr(0, maxChars);
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    // Only plain decimal forms: "inf" and "nan" are not numbers a user types here.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || !std::isfinite(value)) {
        return 0.0;
    }
    return value;
}

// Text without a number counts as 0 and shows "0.00 %"; "7.5 %" gives 7.5 and "7.50 %", and
// "100.5" is held at 100.
RibbonEditRules::TriggerLevel RibbonEditRules::triggerLevel(std::string_view text) {
    const double value = parseLeadingNumber(text, 6);
    if (value < 0.0) {
        return {0.0f, "0.00 %"};
    }
    if (value > 100.0) {
        return {100.0f, "100 %"};
    }
    return {static_cast<float>(value), formatFixed(value, 2) + " %"};
}

RibbonEditRules::ImageIndex RibbonEditRules::imageIndex(std::optional<int> typed, int imageCount,
                                                        int maxBufferSize) {
    ImageIndex result;
    // Beyond the largest buffer the second image is taken, as the program always has.
    int index = -1;
    if (typed) {
        // Users count from 1, slots from 0. The wider type keeps the smallest int from overflowing
        // here; a typed 0 becomes -1 and is refused below.
        const long long wanted = static_cast<long long>(*typed) - 1;
        index = wanted < maxBufferSize ? static_cast<int>(wanted) : 1;
    }
    if (index < 0 || index >= imageCount) {
        result.message = "Please select a valid image index number between 1 and " +
                         std::to_string(imageCount) + ".";
        return result;
    }
    result.accepted = true;
    result.index = index;
    return result;
}

RibbonEditRules::M2ImageIndex
RibbonEditRules::m2ImageIndex(std::optional<int> typed, int lastValid,
                              const std::function<bool(int)>& listHas) {
    M2ImageIndex result;
    // The empty-function test must precede the call, since calling an empty std::function throws.
    if (!typed || !listHas || !listHas(*typed)) {
        result.message = "Please select a valid image index number from the list.";
        result.number = lastValid;
        result.editText = std::to_string(lastValid);
        return result;
    }
    result.accepted = true;
    result.number = *typed;
    result.editText = std::to_string(*typed);
    return result;
}

RibbonEditRules::BufferSize RibbonEditRules::bufferSize(std::optional<int> typed,
                                                        double freeMegabytes, bool fourMegapixel,
                                                        int currentCapacity) {
    BufferSize result;
    const std::int32_t limit = MaxBufferSize(fourMegapixel);
    BufferSizeVerdict verdict;
    if (typed) {
        // The price of one record follows the sensor: 2048 by 2048 with the flag set, 2048 by 1088
        // without.
        const double perRecord = RecordMegabytes(2048, fourMegapixel ? 2048 : 1088);
        verdict = CheckBufferSize(*typed, freeMegabytes, limit, perRecord);
    } else {
        verdict.result = BufferSizeVerdict::Result::OutOfRange;
        verdict.message =
            "Please select a buffer size between 1 and " + std::to_string(limit) + ".";
    }
    if (verdict.result != BufferSizeVerdict::Result::Accepted) {
        result.message = verdict.message;
        result.size = currentCapacity;
        result.editText = std::to_string(currentCapacity);
        return result;
    }
    result.accepted = true;
    // Reading the optional is valid here because an empty one was given OutOfRange above and has
    // already returned.
    result.size = *typed;
    result.editText = std::to_string(*typed);
    return result;
}

// Position 50 gives 50 * 199.94 / 100 = 99.97 ms and position 1 gives 1.9994 ms; position 0 is a
// case of its own because the formula would yield no exposure at all.
double RibbonEditRules::exposureFromSlider(int position) {
    position = std::clamp(position, 0, 100);
    if (position == 0) {
        return kSliderMinimumMs;
    }
    return position * kSliderFullScaleMs / 100.0;
}

double RibbonEditRules::exposureFromEdit(std::string_view text) {
    return parseLeadingNumber(text, 6);
}

} // namespace lumetra::shell
