#include "shell/remote/PipeServerState.h"

#include "platform/MessageBox.h"
#include "platform/ThreadName.h"
#include "shell/remote/PipeMessage.h"
#include "shell/remote/PipeSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

namespace lumetra::remote {

struct PipeServerState::Run {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    UniqueFd listenFd;
    UniqueFd wakeFd;
    Dispatcher dispatcher;
    uid_t admittedUid = 0;
    Timeouts timeouts;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};

    // The served connection. The server thread owns it; stop() may shut it down from the GUI
    // thread, so both hold the mutex while touching the descriptor.
    std::mutex clientMutex;
    int clientFd = -1;
    bool pathRemoved = false;

    void removePath() {
        std::lock_guard lock(clientMutex);
        if (pathRemoved) {
            return;
        }
        pathRemoved = true;
        // Only our own socket file: after a restart the name may belong to a newer run.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
            ::unlink(path.c_str());
        }
    }

    void closeClient() {
        std::lock_guard lock(clientMutex);
        if (clientFd >= 0) {
            ::close(clientFd);
            clientFd = -1;
        }
    }
};

namespace {

std::string withCode(const char* format, int code) {
    char text[160];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

sockaddr_un socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// True when a server answers on the path (the name is taken), false when nobody listens there.
bool someoneListens(const std::string& path) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) {
        return false;
    }
    const sockaddr_un address = socketAddress(path);
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Creates, binds and listens; fills the run's descriptors and socket identity. errno on failure.
bool createSocket(PipeServerState::Run& run) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return false;
    }
    struct stat st {};
    if (::lstat(run.path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return false;
        }
        if (someoneListens(run.path)) {
            errno = EADDRINUSE;
            return false;
        }
        // A socket left behind by an instance that ended without removing it.
        ::unlink(run.path.c_str());
    }
    const sockaddr_un address = socketAddress(run.path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    // The folder is already private; the socket is owner-only as well.
    if (::chmod(run.path.c_str(), 0600) != 0 || ::lstat(run.path.c_str(), &st) != 0) {
        const int error = errno;
        ::unlink(run.path.c_str());
        errno = error;
        return false;
    }
    run.device = st.st_dev;
    run.inode = st.st_ino;
    if (::listen(fd.get(), 4) != 0) {
        const int error = errno;
        ::unlink(run.path.c_str());
        errno = error;
        return false;
    }
    run.listenFd = std::move(fd);
    return true;
}

std::string dispatch(PipeServerState::Run& run, const PipeMessageReader::Message& message) {
    if (message.oversized) {
        return "ERR";
    }
    try {
        return run.dispatcher(message.text);
    } catch (const std::exception&) {
        return "ERR";
    }
}

// Takes a new connection: it becomes the served client when none is served and the peer is the
// admitted user; otherwise it is closed at once.
void acceptClient(PipeServerState::Run& run, bool busy, PipeMessageReader& reader) {
    UniqueFd fd(::accept4(run.listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) {
        return;
    }
    const auto uid = peerUid(fd.get());
    if (busy || !uid || *uid != run.admittedUid) {
        return;
    }
    reader.clear();
    std::lock_guard lock(run.clientMutex);
    if (run.stopRequested.load()) {
        return;
    }
    run.clientFd = fd.release();
}

using Clock = std::chrono::steady_clock;

// One pass over the served client: reads what arrived, answers every complete request, and drops
// the client when it left, stalled in the middle of a request or stopped reading.
void serveClient(PipeServerState::Run& run, int clientFd, short revents, bool timedOut,
                 PipeMessageReader& reader, std::optional<Clock::time_point>& partialDeadline,
                 char* buffer, std::size_t size) {
    auto drop = [&] {
        run.closeClient();
        partialDeadline.reset();
    };
    if (timedOut && partialDeadline && Clock::now() >= *partialDeadline) {
        sendAll(clientFd, encodePipeMessage("ERR"), run.timeouts.write);
        drop();
        return;
    }
    if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
        return;
    }
    const ssize_t n = ::recv(clientFd, buffer, size, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        drop();
        return;
    }
    reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    bool completed = false;
    while (auto message = reader.next()) {
        completed = true;
        const std::string reply = dispatch(run, *message);
        if (run.stopRequested.load() ||
            !sendAll(clientFd, encodePipeMessage(reply), run.timeouts.write)) {
            drop();
            return;
        }
    }
    // The time-out counts from the start of the unfinished request, however busy the client.
    if (!reader.partial()) {
        partialDeadline.reset();
    } else if (completed || !partialDeadline) {
        partialDeadline = Clock::now() + run.timeouts.partialRequest;
    }
}

} // namespace

void PipeServerThreadProc(std::shared_ptr<PipeServerState::Run> run) {
    PipeMessageReader reader;
    std::optional<Clock::time_point> partialDeadline;
    char buffer[4096];

    while (!run->stopRequested.load()) {
        int clientFd;
        {
            std::lock_guard lock(run->clientMutex);
            clientFd = run->clientFd;
        }
        pollfd fds[3] = {{run->wakeFd.get(), POLLIN, 0},
                         {run->listenFd.get(), POLLIN, 0},
                         {clientFd, POLLIN, 0}};
        const nfds_t count = clientFd >= 0 ? 3 : 2;
        int timeout = -1;
        if (clientFd >= 0 && partialDeadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *partialDeadline - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            platform::messageBox(withCode("Error %d.\n", errno));
            break;
        }
        if (run->stopRequested.load() || (fds[0].revents & POLLIN) != 0) {
            break;
        }
        if (clientFd >= 0) {
            serveClient(*run, clientFd, fds[2].revents, ready == 0, reader, partialDeadline, buffer,
                        sizeof buffer);
        }
        // After the client's events, so that a client that has just left makes room for the one
        // that connected after it.
        if ((fds[1].revents & POLLIN) != 0) {
            bool busy;
            {
                std::lock_guard lock(run->clientMutex);
                busy = run->clientFd >= 0;
            }
            if (!busy) {
                partialDeadline.reset();
            }
            acceptClient(*run, busy, reader);
        }
    }
    run->closeClient();
    run->listenFd.reset();
    run->removePath();
    run->finished.store(true);
}

PipeServerState::PipeServerState() : m_admittedUid(::geteuid()) {}

PipeServerState::~PipeServerState() {
    stop();
    // jthreads join as the members go.
}

bool PipeServerState::start(const std::string& name, Dispatcher dispatcher) {
    stop();
    m_name = name;
    auto run = std::make_shared<Run>();
    run->dispatcher = std::move(dispatcher);
    run->admittedUid = m_admittedUid;
    run->timeouts = m_timeouts;

    run->wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!run->wakeFd.valid()) {
        platform::messageBox(withCode("CreateEvent failed with %d.\n", errno));
        return false;
    }
    const auto path = pipeSocketPath(name);
    if (!path) {
        platform::messageBox(withCode("CreateNamedPipe failed with %d.", errno));
        return false;
    }
    run->path = *path;
    if (!createSocket(*run)) {
        platform::messageBox(withCode("CreateNamedPipe failed with %d.", errno));
        return false;
    }
    m_run = run;
    m_thread = std::jthread([run] {
        lumetra::platform::nameThisThread("pipe");
        PipeServerThreadProc(run);
    });
    return true;
}

void PipeServerState::stop() {
    if (!m_run) {
        return;
    }
    auto run = std::move(m_run);
    run->stopRequested.store(true);
    run->removePath();
    {
        std::lock_guard lock(run->clientMutex);
        if (run->clientFd >= 0) {
            ::shutdown(run->clientFd, SHUT_RDWR);
        }
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(run->wakeFd.get(), &one, sizeof one);
    // Not joined here: the thread may be inside a handler that waits for the GUI thread, which is
    // the thread calling stop.
    if (m_thread.joinable()) {
        m_retired.push_back(std::move(m_thread));
    }
}

bool PipeServerState::running() const {
    return m_run != nullptr && !m_run->finished.load();
}

std::string PipeServerState::socketPath() const {
    return m_run ? m_run->path : std::string();
}

} // namespace lumetra::remote
