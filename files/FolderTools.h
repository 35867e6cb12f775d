#pragma once

#include <cstdint>
#include <filesystem>

namespace lumetra::files {

// Empties a folder: its files go, its sub-folders go with their content, the folder itself stays.
// A link is removed as a link and never followed, so nothing outside the folder is touched.
// What cannot be removed is passed over; a missing folder is no error.
void DeleteFolderTree(const std::filesystem::path& folder);

// The bytes of every regular file under the folder, sub-folders included (links not followed);
// 0 for a missing folder.
std::uint64_t GetFolderSize(const std::filesystem::path& folder);

} // namespace lumetra::files
