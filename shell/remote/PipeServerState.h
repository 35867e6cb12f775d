#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::remote {

// One remote-control server: a local stream socket of the given name in the private socket folder
// and the thread that serves it. One client at a time; each request (UTF-16LE text ended by NUL)
// gets exactly one reply, the text the dispatcher returns for it. Only processes of the admitted
// user (by default our own effective user) are served: the socket is owner-only and the peer's
// user id is checked on every connection. Further clients that connect while one is served are
// closed at once.
//
// Owned by the GUI thread, which only starts and stops it; the dispatcher runs on the server
// thread.
class PipeServerState {
public:
    using Dispatcher = std::function<std::string(const std::string& request)>;

    struct Timeouts {
        // How long a reply may wait for the client to read before the client is dropped.
        std::chrono::milliseconds write{5000};
        // How long a started request may stay unfinished before it is answered "ERR" and the
        // client dropped.
        std::chrono::milliseconds partialRequest{5000};
    };

    PipeServerState();
    ~PipeServerState();
    PipeServerState(const PipeServerState&) = delete;
    PipeServerState& operator=(const PipeServerState&) = delete;

    // Creates the socket and starts the server thread. On failure shows the failure box and
    // returns false. A running server is stopped first.
    bool start(const std::string& name, Dispatcher dispatcher);
    // Ends the server at once: the socket name is removed and the connected client, if any, is
    // disconnected, without waiting for a handler that is still running (its thread is joined
    // later, when the state is destroyed or started again).
    void stop();
    bool running() const;

    const std::string& name() const { return m_name; }
    // Path of the socket while running, else empty.
    std::string socketPath() const;

    void setAdmittedUid(uid_t uid) { m_admittedUid = uid; }
    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }

    struct Run;

private:
    std::string m_name;
    std::shared_ptr<Run> m_run;
    std::jthread m_thread;
    // Threads of stopped runs that may still be finishing a handler.
    std::vector<std::jthread> m_retired;
    uid_t m_admittedUid;
    Timeouts m_timeouts;

    friend void PipeServerThreadProc(std::shared_ptr<Run> run);
};

// The server thread: serves the socket of one run until it is stopped.
void PipeServerThreadProc(std::shared_ptr<PipeServerState::Run> run);

} // namespace lumetra::remote
