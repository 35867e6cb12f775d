#include "shell/M2FolderLock.h"

#include "files/FolderTools.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

namespace lumetra::shell {

M2FolderLock::M2FolderLock(const std::filesystem::path& lockFile) {
    std::error_code ec;
    std::filesystem::create_directories(lockFile.parent_path(), ec);
    m_fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

M2FolderLock::~M2FolderLock() {
    if (m_fd >= 0) {
        ::close(m_fd); // releases the lock
    }
}

bool M2FolderLock::clearIfAlone(const std::filesystem::path& folder) {
    if (m_fd < 0) {
        return false; // without a lock we cannot know who else runs: keep the folder
    }
    bool cleared = false;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        // Emptied, not removed: the folder stays, and a link inside is never followed.
        lumetra::files::DeleteFolderTree(folder);
        std::error_code ec;
        cleared = !std::filesystem::exists(folder, ec) || std::filesystem::is_empty(folder, ec);
    }
    // Converting to shared (or waiting for the starting instance that holds it exclusively to
    // finish its clean-up) marks this instance as a user of the folder.
    m_held = ::flock(m_fd, LOCK_SH) == 0;
    return cleared;
}

} // namespace lumetra::shell
