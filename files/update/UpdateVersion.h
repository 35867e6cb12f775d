#pragma once

#include "resources/SoftwareVersion.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumetra::update {

// The version this program is.
inline constexpr const char* kBuiltInVersion = lumetra::kSoftwareVersion;

// A version text is 1 to 4 groups of 1 to 9 digits joined by dots; nothing else is one, so no
// other text ever reaches an address or a file name.
bool isVersionText(std::string_view text);

// 1 when `latest` is newer than `current`, 0 when it is not, 2 when `latest` is empty or not a
// version text. Groups compare as numbers ("1.9.0" is newer than "1.08.04"); a missing group
// counts as 0.
int CompareVersions(std::string_view current, std::string_view latest);

// The version document's answer: of the root object's members whose name contains "Lumetra",
// visited in ascending name order, the last one's string; empty when the text is not a JSON
// object or a matching member is not a string.
std::string latestVersionFromDocument(std::string_view body);

// libcurl's write callback: appends the bytes to the std::string at `target`.
std::size_t CurlWriteCallback(char* data, std::size_t size, std::size_t count, void* target);

} // namespace lumetra::update
