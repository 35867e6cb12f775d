#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::remote {

// The three socket names of the program.
inline constexpr const char* kRemoteControlPipe = "pipe_lumetra";
inline constexpr const char* kM2DiameterPipe = "pipe_M2_lumetra";
inline constexpr const char* kMultiCamPipe = "pipe_Mutli_Cam";

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The folder that holds the sockets: $XDG_RUNTIME_DIR when it is set, otherwise a folder of this
// user only under the temporary directory, created with mode 0700. Either way the folder must be
// a real directory owned by this user and closed to everyone else; nullopt (errno set) when not.
std::optional<std::string> pipeSocketDirectory();
// The socket path of a pipe name; nullopt when the folder is unusable or the path too long.
std::optional<std::string> pipeSocketPath(std::string_view name);

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(int fd);

// Sends all of `bytes`, waiting at most `timeout` in all for the socket to take them. False on
// time-out or error (the peer went away).
bool sendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout);

} // namespace lumetra::remote
