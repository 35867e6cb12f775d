#pragma once

#include <filesystem>

namespace lumetra::shell {

// Every running instance holds a shared lock on one lock file for its whole run. Only the instance
// that can take the lock exclusively (no other instance runs) may empty the shared M2 temporary
// folder, so a second instance never deletes the first one's M2 images.
class M2FolderLock {
public:
    // Opens (creates) the lock file. No lock is held yet.
    explicit M2FolderLock(const std::filesystem::path& lockFile);
    ~M2FolderLock();
    M2FolderLock(const M2FolderLock&) = delete;
    M2FolderLock& operator=(const M2FolderLock&) = delete;

    // Deletes `folder` with everything in it when no other instance holds the lock, then keeps a
    // shared lock. Returns true when the folder was deleted (or was already missing).
    bool clearIfAlone(const std::filesystem::path& folder);

    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace lumetra::shell
