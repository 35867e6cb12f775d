#pragma once

// A device at the other end of a serial line, for the targets that fuzz what a link reads: a
// pseudo-terminal whose far side answers each command the program writes with the next of its
// replies, as a stage or a jig would, and hangs up once its replies are spent (or after a reply
// with no line end, which a link would otherwise wait out). The program's port opens the near
// side by its path, as it opens a real device.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumetra::fuzz {

// The input split at `separator` into one reply per command.
inline std::vector<std::string> repliesOf(std::span<const std::uint8_t> data, char separator,
                                          std::size_t most) {
    std::vector<std::string> replies(1);
    for (const std::uint8_t byte : data) {
        if (static_cast<char>(byte) == separator) {
            if (replies.size() == most) {
                break;
            }
            replies.emplace_back();
        } else {
            replies.back().push_back(static_cast<char>(byte));
        }
    }
    return replies;
}

class SerialPeer {
public:
    // `commandEnd`: the byte that ends a command; 0 when every read of the line is one command.
    // `replyEnd`: the byte that ends a reply, after which the link reads no further (0: none; the
    // peer then stays on the line after every reply).
    SerialPeer(std::vector<std::string> replies, char commandEnd, char replyEnd)
        : m_replies(std::move(replies)), m_commandEnd(commandEnd), m_replyEnd(replyEnd) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            std::abort();
        }
        m_path = ::ptsname(m_master);
        // Held open so that the line is up before the program opens it.
        m_near = ::open(m_path.c_str(), O_RDWR | O_NOCTTY);
        m_thread = std::thread([this] { serve(); });
    }
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;
    ~SerialPeer() {
        m_stop = true;
        m_thread.join();
        if (m_master >= 0) {
            ::close(m_master);
        }
        if (m_near >= 0) {
            ::close(m_near);
        }
    }
    const std::string& path() const { return m_path; }

private:
    void serve() {
        std::size_t next = 0;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || (p.revents & POLLIN) == 0) {
                continue;
            }
            char buffer[256];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0) {
                continue;
            }
            int commands = 0;
            for (ssize_t i = 0; i < got; ++i) {
                commands += m_commandEnd == 0 || buffer[i] == m_commandEnd ? 1 : 0;
            }
            if (m_commandEnd == 0) {
                commands = 1;
            }
            for (; commands > 0; --commands) {
                if (next == m_replies.size()) {
                    hangUp();
                    return;
                }
                const std::string& reply = m_replies[next++];
                writeAll(reply);
                // A line with no reply end, or (where replies have none) an empty reply, says
                // nothing more: the peer goes, rather than leave the link to wait its time out.
                if (m_replyEnd != 0 ? reply.find(m_replyEnd) == std::string::npos : reply.empty()) {
                    hangUp();
                    return;
                }
            }
        }
    }
    void writeAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return;
            }
            done += static_cast<std::size_t>(put);
        }
    }
    // The far side goes: reads of the near side end at once.
    void hangUp() {
        ::close(m_master);
        m_master = -1;
    }

    std::vector<std::string> m_replies;
    char m_commandEnd;
    char m_replyEnd;
    int m_master = -1;
    int m_near = -1;
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace lumetra::fuzz
