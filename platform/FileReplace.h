#pragma once

#include <filesystem>
#include <functional>

namespace lumetra::platform {

class Archive;

// Writes a file through a storing archive so that it is either replaced whole or left as it was:
// the bytes go to a new file beside it, which is then renamed over it. A failure (archive or file)
// removes the new file and raises ArchiveException with the FileError cause.
void storeReplacing(const std::filesystem::path& path, const std::function<void(Archive&)>& write);

// Removes a file; any failure (missing file, no permission) is ignored.
void DeleteFileQuietly(const std::filesystem::path& path);

} // namespace lumetra::platform
