/*
 * Empties a folder tree and adds up the file sizes in one. Both walks use the error-code forms of
 * the filesystem calls, so an unreadable or vanished entry does not end in a filesystem exception.
 */
#include "files/FolderTools.h"

#include <system_error>
#include <vector>

namespace lumetra::files {

namespace fs = std::filesystem;

void DeleteFolderTree(const fs::path& folder) {
    std::error_code ec;
    // The link's own status is asked for, so a link to a folder is turned away here, as is a
    // missing path.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        return;
    }
    // Listed first: a folder is not changed under its own enumeration.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    for (const auto& entry : entries) {
        std::error_code entryError;
        if (entry.is_directory(entryError) && !entry.is_symlink(entryError)) {
            DeleteFolderTree(entry.path());
        }
        // Removing a folder works when it is empty, hence the recursion first; if something inside
        // stayed, this fails quietly and the folder stays too.
        fs::remove(entry.path(), entryError);
    }
}

std::uint64_t GetFolderSize(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->is_regular_file(entryError) && !it->is_symlink(entryError)) {
            const auto size = it->file_size(entryError);
            // On failure file_size returns the largest value of its type, which would wreck the
            // total.
            if (!entryError) {
                total += size;
            }
        }
    }
    return total;
}

} // namespace lumetra::files
