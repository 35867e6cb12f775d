/*
 * Supplies the lens and wavelength values of the manual page: a focal length corrected for
 * wavelength, numbers read from edit texts, and the stored settings block. GetBk7RefractiveIndex
 * feeds PredefinedFocalLength, and both text parsers share parseNumber, so unusable text ends as
 * 1. Store and Load must keep one field order.
 */
#include "m2/ManualM2Settings.h"

#include "platform/Archive.h"

#include <cmath>
#include <cstdlib>

float GetBk7RefractiveIndex(float wavelengthNm) {
    const float B1 = 1.03961212f, B2 = 0.231792344f, B3 = 1.01046945f;
    const float C1 = 0.00600069867f, C2 = 0.0200179144f, C3 = 103.560653f;
    // The formula takes micrometres squared: 1064 nm gives x = 1.1321 and an index near 1.5066, so
    // the 154.5 lens comes out near 305 mm.
    const double um = static_cast<double>(wavelengthNm) / 1000.0;
    const double x = um * um;
    const double n2 = 1.0 + B1 * x / (x - C1) + B2 * x / (x - C2) + B3 * x / (x - C3);
    const float n2f = static_cast<float>(n2);
    return static_cast<float>(std::sqrt(static_cast<double>(n2f)));
}

std::optional<float> PredefinedFocalLength(int choice, float wavelengthNm) {
    if (choice < 0 || choice >= static_cast<int>(kLensConstants.size())) {
        return std::nullopt;
    }
    return kLensConstants[static_cast<std::size_t>(choice)] /
           (GetBk7RefractiveIndex(wavelengthNm) - 1.0f);
}

namespace {

// As the edits read numbers: the leading number of the text (the program runs in the C locale).
std::optional<double> parseNumber(const std::string& text) {
    // Trailing text is ignored, so "300 mm" gives 300; empty text, infinities and NaN give none.
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

} // namespace

float ParseWavelengthText(const std::string& text) {
    const std::optional<double> v = parseNumber(text);
    return v && *v > 0 ? static_cast<float>(*v) : 1.0f;
}

float ParseFocalLengthText(const std::string& text) {
    if (text.find("1.#") != std::string::npos || text == "-nan(ind)" || text == "nan") {
        return 1.0f;
    }
    const std::optional<double> v = parseNumber(text);
    return v && *v > 0 ? static_cast<float>(*v) : 1.0f;
}

void ManualM2Settings::Store(lumetra::platform::Archive& archive) const {
    archive << wavelengthNm << focalMm << focalChoice;
}

void ManualM2Settings::Load(lumetra::platform::Archive& archive) {
    archive >> wavelengthNm >> focalMm >> focalChoice;
}
