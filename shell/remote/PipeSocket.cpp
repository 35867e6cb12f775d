/*
 * Places local stream sockets in a folder private to the effective user and supplies the low-level
 * pieces for talking over them. A socket name is turned into a path after the folder has been
 * checked; a connected descriptor can then be asked for its peer's user id and written to under a
 * time limit. UniqueFd closes the descriptor it holds when it is destroyed or given another.
 */
#include "shell/remote/PipeSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace lumetra::remote {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // The source is emptied before the old descriptor here is closed, so each descriptor keeps
        // a single owner.
        reset(other.release());
    }
    return *this;
}

int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

namespace {

bool isPrivateDirectory(const std::string& path) {
    struct stat st {};
    // lstat judges a symbolic link as itself, so a link to a suitable folder is refused below.
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    // Mode 0700 passes; 0750 leaves 0050 under the mask and fails.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> pipeSocketDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        std::string dir(runtime);
        if (isPrivateDirectory(dir)) {
            return dir;
        }
        // A runtime folder that is set but unsuitable is an error, not a reason to try the
        // temporary one.
        return std::nullopt;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    dir += "/lumetra-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    // An existing folder of that name counts only when it is ours and private: someone else may
    // have created it first to catch our sockets.
    if (!isPrivateDirectory(dir)) {
        return std::nullopt;
    }
    return dir;
}

std::optional<std::string> pipeSocketPath(std::string_view name) {
    auto dir = pipeSocketDirectory();
    if (!dir) {
        return std::nullopt;
    }
    std::string path = *dir + "/" + std::string(name);
    // sun_path must also hold the ending NUL, hence >= and not >.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return path;
}

std::optional<uid_t> peerUid(int fd) {
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) {
        return std::nullopt;
    }
    return cred.uid;
}

bool sendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole text, so a slow reader cannot win fresh time with each part it
    // takes.
    const auto deadline = Clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            errno = EPIPE;
            return false;
        }
    }
    return true;
}

} // namespace lumetra::remote
