#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace lumetra::platform {
class Archive;
}

// Refractive index of N-BK7 (Sellmeier, Schott coefficients) at a wavelength in nm.
float GetBk7RefractiveIndex(float wavelengthNm);

// The predefined lenses "200" to "500": (n - 1) f of each, mm.
inline constexpr std::array<float, 5> kLensConstants{103.0f, 128.8f, 154.5f, 206.0f, 257.5f};
inline constexpr std::array<int, 5> kNominalFocalLengths{200, 250, 300, 400, 500};
inline constexpr int kFocalChoiceCustom = 5;

// The corrected focal length of a predefined lens at the wavelength; none for Custom or any other
// choice.
std::optional<float> PredefinedFocalLength(int choice, float wavelengthNm);

// The edits' texts as the page takes them: a value not above 0 (or not a number) becomes 1.
float ParseWavelengthText(const std::string& text);
float ParseFocalLengthText(const std::string& text);

// The manual M2 page's block of the settings file: wavelength, focal length, choice (12 bytes).
struct ManualM2Settings {
    float wavelengthNm = 1064.0f;
    float focalMm = 300.0f;
    std::int32_t focalChoice = 2;

    void Store(lumetra::platform::Archive& archive) const;
    void Load(lumetra::platform::Archive& archive);
};
