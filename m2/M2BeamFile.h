#pragma once

#include "m2/CM2ManualDiameters.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CImageRecord;

namespace lumetra::platform {
class Archive;
}

// The .m2nvx beam file (.m2man files read alike): a version letter, the rows, the set-up and one
// image record per row. Every file written carries "G"; the reader knows "B" to "G" and refuses
// "A".
namespace m2beamfile {

inline constexpr std::uint8_t kCurrentVersion = 'G';
extern const char* const kRefusedText;

struct Content {
    std::uint8_t version = kCurrentVersion;
    bool refused = false; // version "A": nothing else was read
    // Distances in both copies, widths, exposure, orientation and ellipticity; paths empty.
    // Files up to "D" carry no ellipticity: it is the image's own, filled from the image.
    std::vector<CM2ManualDiameters> rows;
    float wavelengthNm = 0;
    float focalMm = 0;
    std::string serial = "000000";
    std::optional<std::int32_t> focalChoice; // from "G" on
    bool inOrder = true;                     // no row's distance below the previous one
};

// One beam to write: its row and the image record that goes with it.
struct Beam {
    CM2ManualDiameters row;
    std::function<CImageRecord()> image;
};

// Reads a whole file from the archive; `image` receives every image record in file order (row
// index, record). Throws ArchiveException for a file that ends early or holds what no writer
// made (N beyond the bytes left, an unreadable image record).
Content Read(lumetra::platform::Archive& archive,
             const std::function<void(std::size_t, CImageRecord&)>& image);

// Opens the file read-only and checks it to its end before `image` sees anything: a cut or
// corrupt file throws and hands out no image.
Content ReadFile(const std::filesystem::path& path,
                 const std::function<void(std::size_t, CImageRecord&)>& image);

void Write(lumetra::platform::Archive& archive, const std::vector<Beam>& beams,
           std::uint8_t cameraModel, const std::string& serial, std::int32_t focalChoice,
           float wavelengthNm, float focalMm);

// Writes beside the file and renames over it: a failed save leaves the old file as it was.
void WriteFile(const std::filesystem::path& path, const std::vector<Beam>& beams,
               std::uint8_t cameraModel, const std::string& serial, std::int32_t focalChoice,
               float wavelengthNm, float focalMm);

// The record of an M2 buffer image file (its 32-bit count, then one record).
CImageRecord ReadBufferImage(const std::filesystem::path& path);

} // namespace m2beamfile
