/*
 * Talks to a local stream socket as a client, one framed message at a time. open connects and
 * checks the peer, send writes an encoded request, and receive collects bytes through readSome
 * until m_reader yields a whole reply. Failures in the stream close the client, so a later
 * exchange needs a new open.
 */
#include "shell/remote/PipeClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumetra::remote {

bool PipeClient::open(std::string_view nameOrPath) {
    // The old connection goes first, so a failed open leaves the client closed.
    close();
    std::string path;
    if (nameOrPath.find('/') != std::string_view::npos) {
        path = std::string(nameOrPath);
    } else if (auto p = pipeSocketPath(nameOrPath)) {
        path = *p;
    } else {
        return false;
    }
    sockaddr_un address{};
    // Equality is refused too, because the terminating NUL needs a byte: a 108-byte array holds a
    // path of at most 107.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return false;
    }
    // A local connect either completes or fails at once (EAGAIN when the backlog is full).
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    // Checked before any request is written, so a server of another user receives nothing from
    // this client.
    const auto uid = peerUid(fd.get());
    if (!uid || *uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    m_fd = std::move(fd);
    m_reader.clear();
    return true;
}

void PipeClient::close() {
    m_fd.reset();
    m_reader.clear();
}

bool PipeClient::send(std::string_view request, std::chrono::milliseconds timeout) {
    if (!m_fd.valid()) {
        return false;
    }
    // A failed send may have written part of a message, after which the server could not find the
    // next start.
    if (!sendAll(m_fd.get(), encodePipeMessage(request), timeout)) {
        close();
        return false;
    }
    return true;
}

bool PipeClient::readSome(int timeoutMs) {
    pollfd p{m_fd.get(), POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // False here means nothing arrived and the connection stays open; the false further down
    // follows a close. Callers tell them apart by m_fd.
    if (r <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) {
        // Nothing was read but the connection still stands, so the caller may try again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        close();
        return false;
    }
    m_reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
}

std::optional<std::string> PipeClient::receive(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (m_fd.valid()) {
        // Buffered replies come before the clock, so one already read is returned even with a zero
        // timeout.
        if (auto message = m_reader.next()) {
            if (message->oversized) {
                close();
                return std::nullopt;
            }
            return std::move(message->text);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
            // Where a late reply would start in the stream is unknown: start afresh next time.
            close();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PipeClient::exchange(std::string_view request,
                                                std::chrono::milliseconds timeout) {
    if (!send(request, timeout)) {
        return std::nullopt;
    }
    return receive(timeout);
}

int PipeClient::discardArrivedReplies() {
    int dropped = 0;
    while (m_fd.valid()) {
        while (m_reader.next()) {
            ++dropped;
        }
        // A zero timeout takes only what has arrived; an incomplete reply stays buffered and is
        // not counted.
        if (!readSome(0)) {
            break;
        }
    }
    while (m_reader.next()) {
        ++dropped;
    }
    return dropped;
}

} // namespace lumetra::remote
