/*
 * Grades a free byte count against two limits and words the matching warning. The caller measures
 * the space, gets the flags from the check and hands them back with the same count for the text.
 * No disk is read here.
 */
#include "files/DiskSpace.h"

namespace lumetra::files {

namespace {

// Whole MB, or whole GB (with its unit) above 1024 MB.
std::string sizeText(std::uint64_t bytes) {
    // Shifts round down: 1024 MB is still shown in MB, while 1025 MB and 2047 MB both read "1 GB".
    const std::uint64_t megabytes = bytes >> 20;
    if (megabytes > 1024) {
        return std::to_string(bytes >> 30) + " GB";
    }
    return std::to_string(megabytes) + " MB";
}

} // namespace

DiskSpaceCheck checkDiskSpace(std::uint64_t freeBytes) {
    DiskSpaceCheck check;
    // Returning here leaves plenty at true, so plenty alone does not prove that 1 GiB is free;
    // read it together with enough.
    if (freeBytes < DiskSpaceCheck::kEnoughBytes) {
        check.enough = false;
        return check;
    }
    check.plenty = freeBytes >= DiskSpaceCheck::kPlentyBytes;
    return check;
}

std::string diskSpaceWarning(const DiskSpaceCheck& check, std::uint64_t freeBytes,
                             std::uint64_t folderBytes, const std::string& folderPath) {
    const std::string sizes = "\nAvailable space\t      : " + sizeText(freeBytes) +
                              "\nNorvexa folder size : " + sizeText(folderBytes);
    if (!check.enough) {
        return "Your computer hard drive has less than 255 MB of free space. Please free up "
               "memory to continue." +
               sizes;
    }
    if (!check.plenty) {
        return "Your computer hard drive has less than 1 Gb of free space. Norvexa STRONGLY "
               "recommends, for optimal PC-Lumetra performance, to free space on your hard "
               "drive." +
               sizes + "\n\nNote : Norvexa folder is at " + folderPath;
    }
    return {};
}

} // namespace lumetra::files
