#pragma once

#include <filesystem>
#include <string>

class CImageRecord;

namespace lumetra::files {

// The semicolon-separated pixel matrix: one CR LF line per row from the first, each value followed
// by ";". Only an image as the sensor gave it (no rotation, flip or pixel addressing) is written;
// for any other the text is empty.
std::string pixelMatrixText(const CImageRecord& record);
// Writes it (an empty file for the images above); false when the file cannot be written.
bool exportPixelMatrix(const std::filesystem::path& path, const CImageRecord& record);

} // namespace lumetra::files
