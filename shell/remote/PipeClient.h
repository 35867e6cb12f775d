#pragma once

#include "shell/remote/PipeMessage.h"
#include "shell/remote/PipeSocket.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::remote {

// A client of one of the program's sockets (another instance, a test, a remote-control program).
// Every operation has a time-out, so a busy or vanished server never blocks the caller for long.
// Only a server run by our own user is accepted.
class PipeClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    PipeClient() = default;
    PipeClient(PipeClient&&) = default;
    PipeClient& operator=(PipeClient&&) = default;

    // Connects to the socket of `name` in the socket folder, or to `path` when it holds a '/'.
    bool open(std::string_view nameOrPath);
    void close();
    bool isOpen() const { return m_fd.valid(); }

    // Sends one request. False (and the client closed) when the server is gone.
    bool send(std::string_view request, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Waits for the next reply. nullopt (and the client closed) on time-out, on a closed
    // connection or on an oversized reply.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = kDefaultTimeout);
    // send followed by receive.
    std::optional<std::string> exchange(std::string_view request,
                                        std::chrono::milliseconds timeout = kDefaultTimeout);
    // Reads and drops the replies that have already arrived, without waiting. Returns how many
    // were dropped; closes the client when the server has gone.
    int discardArrivedReplies();

private:
    bool readSome(int timeoutMs);

    UniqueFd m_fd;
    PipeMessageReader m_reader;
};

} // namespace lumetra::remote
