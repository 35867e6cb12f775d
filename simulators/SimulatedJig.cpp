/*
 * Plays the jig's end of a serial line through the master side of a pseudo-terminal. start() opens
 * the terminal and starts a worker, which polls for bytes, reads the line settings and passes the
 * bytes one by one to take(). There a byte may change the light and the state file, then goes to
 * the observer and the log, and is answered last. One mutex guards the fault, light, log and byte
 * count, and is released during file output, terminal output and the observer's call. The
 * descriptor, port path and observer have no lock, so they must be settled before the worker
 * starts.
 */
#include "simulators/SimulatedJig.h"
#include "platform/ThreadName.h"

#include "simulators/PseudoTerminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace lumetra::simulators {
namespace {

// Also bounds how long stop() waits for an idle worker, since run() checks its stop token only
// between polls.
constexpr int kPollMs = 50;
// Past this many entries new bytes are no longer logged but still counted, so waitForBytes() keeps
// working.
constexpr std::size_t kKeptLog = 65536;

// The result is compared as text in take(), so a rate that reads "other" is never accepted.
const char* baudName(speed_t speed) {
    switch (speed) {
    case B1200:
        return "1200";
    case B2400:
        return "2400";
    case B4800:
        return "4800";
    case B9600:
        return "9600";
    case B19200:
        return "19200";
    case B38400:
        return "38400";
    case B57600:
        return "57600";
    case B115200:
        return "115200";
    case B230400:
        return "230400";
    default:
        return "other";
    }
}

} // namespace

SimulatedJig::SimulatedJig(Fault fault, std::string stateFile)
    : m_stateFile(std::move(stateFile)), m_fault(fault) {}

SimulatedJig::~SimulatedJig() {
    stop();
}

std::optional<SimulatedJig::Fault> SimulatedJig::parseFault(std::string_view name) {
    if (name == "none") {
        return Fault::None;
    }
    if (name == "silent") {
        return Fault::Silent;
    }
    if (name == "wrong") {
        return Fault::Wrong;
    }
    if (name == "extra") {
        return Fault::Extra;
    }
    return std::nullopt;
}

bool SimulatedJig::start() {
    // At a rate the jig does not speak: the program must set the line itself.
    const PseudoTerminal terminal = openRawPseudoTerminal(B38400, m_error);
    if (terminal.master < 0) {
        return false;
    }
    m_master = terminal.master;
    m_portPath = terminal.path;
    // Written before the thread exists, or a quick "J" could have its "lit" overwritten by this
    // "dark".
    writeState(Light::Dark);
    m_thread = std::jthread([this](std::stop_token stop) {
        lumetra::platform::nameThisThread("sim-jig");
        run(stop);
    });
    return true;
}

void SimulatedJig::stop() {
    // The worker must have ended before the descriptor is closed, because it polls, reads and
    // writes it without a lock. A second call finds nothing to do.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

std::string SimulatedJig::portPath() const {
    return m_portPath;
}

void SimulatedJig::setFault(Fault fault) {
    std::lock_guard lock(m_mutex);
    m_fault = fault;
}

SimulatedJig::Light SimulatedJig::light() const {
    std::lock_guard lock(m_mutex);
    return m_light;
}

std::vector<SimulatedJig::Received> SimulatedJig::log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

void SimulatedJig::waitForBytes(std::size_t count) const {
    std::unique_lock lock(m_mutex);
    // Counts refused bytes too, not only those the jig acted on.
    m_changed.wait(lock, [&] { return m_received >= count; });
}

// Builds rate, data bits, parity and stop bits: B9600 with CS8 and neither PARENB nor CSTOPB gives
// "9600 8N1". A failed query gives "unknown", which take() refuses like any other mismatch.
std::string SimulatedJig::lineSettings() const {
    // A pseudo-terminal has one set of line settings, seen alike from both sides.
    termios tio{};
    if (::tcgetattr(m_master, &tio) != 0) {
        return "unknown";
    }
    std::string text = baudName(::cfgetospeed(&tio));
    text += ' ';
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        text += '5';
        break;
    case CS6:
        text += '6';
        break;
    case CS7:
        text += '7';
        break;
    default:
        text += '8';
    }
    // PARODD means something only while PARENB is set, hence the order of the tests.
    text += (tio.c_cflag & PARENB) == 0 ? 'N' : (tio.c_cflag & PARODD) != 0 ? 'O' : 'E';
    text += (tio.c_cflag & CSTOPB) != 0 ? '2' : '1';
    return text;
}

void SimulatedJig::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd p{m_master, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready > 0 && (p.revents & POLLIN)) {
            char buffer[64];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                // One reading of the settings serves the whole chunk, up to 64 bytes.
                const std::string line = lineSettings();
                for (ssize_t i = 0; i < n; ++i) {
                    take(buffer[i], line);
                }
            }
        } else if (ready > 0 && (p.revents & POLLHUP)) {
            // Nobody holds the port: wait for the next opener without spinning.
            ::poll(nullptr, 0, kPollMs);
        }
    }
}

void SimulatedJig::take(char byte, const std::string& line) {
    // Only an exact match counts: a byte that comes at "38400 8N1" is logged with taken false,
    // changes no light and gets no reply.
    Received received{byte, line, line == "9600 8N1"};
    std::string reply;
    std::optional<Light> newLight;
    {
        std::lock_guard lock(m_mutex);
        if (received.taken) {
            if (byte == 'P') {
                // Faults touch the probe alone; "G" and "J" work under each of them.
                switch (m_fault) {
                case Fault::None:
                    reply = "Q";
                    break;
                case Fault::Silent:
                    break;
                case Fault::Wrong:
                    reply = "R";
                    break;
                case Fault::Extra:
                    reply = "QOK\r\n";
                    break;
                }
            } else if (byte == 'G') {
                newLight = Light::Dark;
            } else if (byte == 'J') {
                newLight = Light::Lit;
            }
        }
        if (newLight) {
            m_light = *newLight;
        }
    }
    // The state file changes before the byte is logged, so that a test that awaited the byte
    // finds the light it asked for.
    if (newLight) {
        writeState(*newLight);
    }
    // Called without the lock, so the observer may use light() or log(). The log does not hold
    // this byte yet, and waiting for it here would block the worker for good.
    if (m_observer) {
        m_observer(received);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_log.size() < kKeptLog) {
            m_log.push_back(std::move(received));
        }
        ++m_received;
    }
    m_changed.notify_all();
    // The byte is logged before it is answered: whoever has the answer finds the byte logged.
    if (!reply.empty()) {
        if (::write(m_master, reply.data(), reply.size()) < 0) {
            // The opener has gone; the reply is lost as on a real line.
        }
    }
}

void SimulatedJig::writeState(Light light) {
    if (m_stateFile.empty()) {
        return;
    }
    const std::string next = m_stateFile + ".new";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        out << lightName(light) << "\n";
        // On a failed write the former state file stays in place, since only the ".new" file was
        // touched.
        if (!out.flush()) {
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(next, m_stateFile, ec);
}

} // namespace lumetra::simulators
