#pragma once

#include <cstdint>
#include <string>

namespace lumetra::files {

// The two limits the program checks free disk space against before work that fills the disk.
struct DiskSpaceCheck {
    static constexpr std::uint64_t kEnoughBytes = 256ull << 20; // at least 256 MiB
    static constexpr std::uint64_t kPlentyBytes = 1ull << 30;   // at least 1 GiB

    bool enough = true;
    bool plenty = true;
    // Both limits met.
    bool ok() const { return enough && plenty; }
};

// Below 256 MiB only `enough` is cleared (the plenty flag is not looked at then).
DiskSpaceCheck checkDiskSpace(std::uint64_t freeBytes);

// The warning for the flags of the last check, empty when both are set. The sizes are whole MB,
// or whole GB above 1024 MB; the note names the folder whose size is given.
std::string diskSpaceWarning(const DiskSpaceCheck& check, std::uint64_t freeBytes,
                             std::uint64_t folderBytes, const std::string& folderPath);

} // namespace lumetra::files
