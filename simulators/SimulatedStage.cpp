/*
 * Plays a motorised stage on a pseudo-terminal. One thread collects bytes into lines and passes
 * each line to answer(), which logs it, picks a line fault, lets reply() act on the motion, brings
 * the bench file up to date and then sends the text, spoiled or whole. Motion is not stepped by a
 * timer: a move stores its ends, start time and speed, and the position is worked out from the
 * clock whenever somebody asks. Motion, log and fault queue are shared with callers under m_mutex,
 * while sleeping, terminal writes and file writes happen outside it. A port link has to be set
 * before start() to be there from the first terminal on.
 */
#include "simulators/SimulatedStage.h"
#include "platform/ThreadName.h"

#include "simulators/PseudoTerminal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace lumetra::simulators {
namespace {

// Metres of travel per encoder count. The default limit of 1638400 counts comes to about 0.4064 m,
// or 406.4 mm.
constexpr double kCountMetres = 2.48046874e-7;
// Speed units divided by this give counts per second: the default 396312 gives about 120945
// counts/s, so the default full travel takes about 13.5 s at time scale 1.
constexpr double kSpeedFactor = 3.2768;
// Distance written to the bench file when the stage stands at its limit; lower positions give
// longer distances.
constexpr double kShortestMm = 180.23;
// Serves both as the shortest interval between bench writes during a move and as the poll
// time-out, so an idle stage thread looks for a stop request about every 20 ms.
constexpr auto kBenchPeriod = std::chrono::milliseconds(20);
constexpr auto kSplitPause = std::chrono::milliseconds(150);
// Longer than the program's reply time-outs (1.5 s, 2 s at first contact), within the 1 s
// after them in which it still reads a late reply off the line.
constexpr auto kLatePause = std::chrono::milliseconds(2500);
// Bytes past this length are dropped until the next line end, which keeps the buffer bounded; the
// part already kept is still answered as a command.
constexpr std::size_t kMaxLine = 4096;

struct Kind {
    const char* name;
    SimulatedStage::FaultKind kind;
};
// Read in both directions, by kindFromName() and kindName(). A fault kind without a row here
// cannot be named in a scenario or on the console, and prints as "?".
constexpr Kind kKinds[] = {
    {"silent", SimulatedStage::FaultKind::Silent},
    {"garbled", SimulatedStage::FaultKind::Garbled},
    {"short", SimulatedStage::FaultKind::Short},
    {"split", SimulatedStage::FaultKind::Split},
    {"late", SimulatedStage::FaultKind::Late},
    {"stall", SimulatedStage::FaultKind::Stall},
    {"hangup", SimulatedStage::FaultKind::Hangup},
    {"other-device", SimulatedStage::FaultKind::OtherDevice},
};

std::optional<SimulatedStage::FaultKind> kindFromName(const std::string& name) {
    for (const auto& k : kKinds) {
        if (name == k.name) {
            return k.kind;
        }
    }
    return std::nullopt;
}

// An empty prefix matches every text, which is how a fault with an empty `on` applies to every
// command. A text shorter than the prefix does not match.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Gives the number only when it fills the whole rest of the command. "/01 0 move abs 500" gives
// 500, while "/01 0 move abs 5x" or a missing number gives nothing, so reply() falls through to
// BADCOMMAND.
std::optional<long long> integerAfter(const std::string& command, const std::string& prefix) {
    if (!startsWith(command, prefix)) {
        return std::nullopt;
    }
    const std::string rest = command.substr(prefix.size());
    char* end = nullptr;
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise make a good number
    // look out of range.
    errno = 0;
    const long long value = std::strtoll(rest.c_str(), &end, 10);
    if (end == rest.c_str() || *end != '\0' || errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

} // namespace

const char* SimulatedStage::kindName(FaultKind kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "?";
}

SimulatedStage::SimulatedStage(Scenario scenario) : m_scenario(std::move(scenario)) {
    m_beamOn = m_scenario.beamOn;
    // Equal ends mean standing still. A new stage rests at mid-travel, 819200 counts with the
    // default limit.
    m_motion.from = m_motion.to = m_scenario.limit / 2;
    for (const auto& fault : m_scenario.faults) {
        // The queue is a working copy: takeFault() counts its entries down and removes them, while
        // the scenario keeps the original list.
        m_faults.push_back(fault);
    }
}

SimulatedStage::~SimulatedStage() {
    stop();
}

// Used by start() and again after a hang-up. It overwrites m_master without closing it, so the
// caller must have closed the old descriptor first, and it takes m_mutex itself, so it must not be
// called with the lock held.
bool SimulatedStage::openTerminal() {
    const PseudoTerminal terminal = openRawPseudoTerminal(0, m_error);
    if (terminal.master < 0) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_master = terminal.master;
    m_portPath = terminal.path;
    if (!m_portLink.empty()) {
        std::error_code ec;
        // create_symlink fails when something already exists at the path, so the link to the
        // previous terminal has to go first. Errors are ignored here because the stage can answer
        // without its link.
        std::filesystem::remove(m_portLink, ec);
        std::filesystem::create_symlink(m_portPath, m_portLink, ec);
    }
    return true;
}

bool SimulatedStage::start() {
    if (!openTerminal()) {
        return false;
    }
    // Written before the thread exists, so the bench file already shows the starting position when
    // start() returns.
    writeBench();
    m_thread = std::jthread([this](std::stop_token stop) {
        lumetra::platform::nameThisThread("sim-stage");
        // Kept across reads, because a command may arrive in several pieces. One read may also
        // hold several commands, which are answered in order.
        std::string line;
        while (!stop.stop_requested()) {
            pollfd p{m_master, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(kBenchPeriod.count()));
            if (ready > 0 && (p.revents & POLLIN)) {
                char buffer[256];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                // A failed or empty read gives n <= 0 and the loop body does not run.
                for (ssize_t i = 0; i < n; ++i) {
                    if (buffer[i] == '\n') {
                        // Runs on this thread, so while a split or late reply sleeps no further
                        // command is read, and stop() has to wait for it.
                        answer(line);
                        line.clear();
                    } else if (line.size() < kMaxLine) {
                        line.push_back(buffer[i]);
                    }
                }
            } else if (ready > 0 && (p.revents & POLLHUP)) {
                // Nobody holds the port: wait for the next opener without spinning.
                std::this_thread::sleep_for(kBenchPeriod);
            }
            // Called every round whether or not a command came; writeBench() decides itself if
            // there is anything new to write.
            writeBench();
        }
    });
    return true;
}

// The thread uses m_master outside the lock, so it must be joined before the descriptor is closed.
// Both steps are guarded, so the destructor may call this again after an explicit stop().
void SimulatedStage::stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

std::string SimulatedStage::portPath() const {
    std::lock_guard lock(m_mutex);
    return m_portPath;
}

// Just stores the path. The link itself is made when a terminal opens, so a path set on a running
// stage shows up after the next hang-up.
void SimulatedStage::setPortLink(std::string path) {
    std::lock_guard lock(m_mutex);
    m_portLink = std::move(path);
}

void SimulatedStage::addFault(const Fault& fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void SimulatedStage::setBeam(bool on) {
    {
        std::lock_guard lock(m_mutex);
        m_beamOn = on;
        m_benchPosition.reset(); // rewrite at once
    }
    // While the stage thread runs, it picks up the change on its next round and stays the one
    // writer of the file. Before start() or after stop() nobody else would write it, so it is done
    // here.
    if (!m_thread.joinable()) {
        writeBench();
    }
}

long long SimulatedStage::positionLocked(Clock::time_point now) const {
    if (m_stalled || m_motion.from == m_motion.to) {
        return m_motion.from;
    }
    const double elapsed = std::chrono::duration<double>(now - m_motion.started).count();
    const double travelled = m_motion.countsPerSecond * elapsed;
    const long long span = std::llabs(m_motion.to - m_motion.from);
    // Returning the target itself once the distance is covered makes the position settle exactly,
    // which the busy test relies on.
    if (travelled >= static_cast<double>(span)) {
        return m_motion.to;
    }
    const long long step = static_cast<long long>(travelled);
    return m_motion.to > m_motion.from ? m_motion.from + step : m_motion.from - step;
}

long long SimulatedStage::position() const {
    std::lock_guard lock(m_mutex);
    return positionLocked(Clock::now());
}

long long SimulatedStage::target() const {
    std::lock_guard lock(m_mutex);
    return m_motion.to;
}

bool SimulatedStage::moving() const {
    std::lock_guard lock(m_mutex);
    // A stalled stage has equal motion ends and would look arrived, so the stall flag has to be
    // asked as well.
    return m_stalled || positionLocked(Clock::now()) != m_motion.to;
}

std::vector<std::string> SimulatedStage::log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

void SimulatedStage::waitForCommands(std::size_t count) const {
    std::unique_lock lock(m_mutex);
    // The log only grows, so `count` is a total since the stage was made, not a number of further
    // commands.
    m_logChanged.wait(lock, [&] { return m_log.size() >= count; });
}

// Call with m_mutex held. The current position is read from the old motion, so this must happen
// before the target and start time are replaced; a new move thus takes over from wherever the last
// one had got to.
void SimulatedStage::startMove(long long target) {
    const auto now = Clock::now();
    m_motion.from = positionLocked(now);
    m_motion.to = target;
    m_motion.started = now;
    // The time scale multiplies the speed: at the default speed, a scale of 10 gives about 1209448
    // counts/s and a tenth of the travel time.
    m_motion.countsPerSecond =
        static_cast<double>(m_speedUnits) / kSpeedFactor * m_scenario.timeScale;
}

// Call with m_mutex held. The first entry whose prefix fits wins, so an entry that lasts for good
// hides later ones for the same commands. With count 2 it serves two commands and is removed on
// the second; count 0 is left untouched and stays.
std::optional<SimulatedStage::Fault> SimulatedStage::takeFault(const std::string& command) {
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!startsWith(command, it->on)) {
            continue;
        }
        // Copied first, because erasing the entry invalidates the iterator.
        Fault fault = *it;
        if (it->count > 0 && --it->count == 0) {
            m_faults.erase(it);
        }
        return fault;
    }
    return std::nullopt;
}

// Call with m_mutex held. Carries the command out before composing the status, so an accepted move
// already reports BUSY in its own reply. A new stage asked for "/get encoder.pos" answers "@01 0
// OK IDLE -- 819200\r\n".
std::string SimulatedStage::reply(const std::string& command, bool* refused) {
    const auto now = Clock::now();
    std::string value = "0";
    bool ok = true;
    if (command == "/get system.serial") {
        value = m_scenario.serial;
    } else if (command == "/get encoder.pos") {
        value = std::to_string(positionLocked(now));
    } else if (command == "/get limit.max") {
        value = std::to_string(m_scenario.limit);
    } else if (command == "/01 0 get maxspeed") {
        value = std::to_string(m_speedUnits);
    } else if (command == "/01 0" || command == "/01 0 ") {
        // status query: the status word says it
    } else if (auto abs = integerAfter(command, "/01 0 move abs ")) {
        // Both ends of the travel are allowed: with a limit of 1638400 that target is accepted,
        // 1638401 is refused and the motion stays as it was.
        ok = *abs >= 0 && *abs <= m_scenario.limit;
        if (ok) {
            startMove(*abs);
        }
    } else if (auto rel = integerAfter(command, "/01 0 move rel ")) {
        // Counted from where the stage is now, not from the target of a move under way. At 577311,
        // a step of -600000 would end at -22689 and is refused.
        const long long target = positionLocked(now) + *rel;
        ok = target >= 0 && target <= m_scenario.limit;
        if (ok) {
            startMove(target);
        }
    } else if (command == "/01 0 move min" || command == "/01 0 home") {
        startMove(0);
    } else if (command == "/01 0 stop") {
        m_stalled = false;
        const long long here = positionLocked(now);
        // Collapsing the motion to one point makes the stage idle in this very reply.
        m_motion.from = m_motion.to = here;
    } else if (auto speed = integerAfter(command, "/01 0 set maxspeed ")) {
        ok = *speed > 0 && *speed <= 2000000;
        if (ok) {
            // A move under way carries on at the new speed from where it is.
            const long long here = positionLocked(now);
            const long long to = m_motion.to;
            m_speedUnits = *speed;
            m_motion.from = here;
            startMove(to);
        }
    } else {
        ok = false;
        value = "BADCOMMAND";
    }
    // An unknown command has already set BADCOMMAND; a value still at "0" means the command was
    // understood but its number was out of range.
    if (!ok && value == "0") {
        value = "BADDATA";
    }
    *refused = !ok;
    // A move to the place where the stage already stands has equal ends and reads IDLE at once.
    const bool busy = m_stalled || positionLocked(now) != m_motion.to;
    return std::string("@01 0 ") + (ok ? "OK " : "RJ ") + (busy ? "BUSY" : "IDLE") + " -- " +
           value + "\r\n";
}

// A terminal may take part of the bytes, so the loop goes on from where the last write ended. A
// full buffer is waited on for up to 20 ms a time, an interrupted call is repeated, and any other
// failure drops the rest.
void SimulatedStage::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 20);
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

// The command observer is called with m_mutex held, so it must not call members that take the
// lock, such as position() or addFault(); the mutex is not recursive.
void SimulatedStage::answer(const std::string& raw) {
    std::string command = raw;
    if (!command.empty() && command.back() == '\r') {
        command.pop_back();
    }
    std::string text;
    std::optional<Fault> fault;
    {
        std::lock_guard lock(m_mutex);
        // Logged before any fault is looked at, so commands that get no reply still count for
        // waitForCommands().
        m_log.push_back(command);
        m_logChanged.notify_all();
        if (m_onCommand) {
            m_onCommand(command);
        }
        fault = takeFault(command);
        // Here the command is not carried out at all. With the other kinds it is, and just the
        // reply suffers: a "silent" move still moves the stage.
        if (fault && fault->kind == FaultKind::OtherDevice) {
            text = "?\r\n";
        } else {
            bool refused = false;
            text = reply(command, &refused);
            // A stall needs an accepted command and a motion whose ends differ. Otherwise the
            // fault is used up and the normal reply goes out.
            if (fault && fault->kind == FaultKind::Stall && !refused &&
                m_motion.from != m_motion.to) {
                // Stuck where it stands, reporting busy until told to stop.
                m_motion.from = m_motion.to = positionLocked(Clock::now());
                m_stalled = true;
            }
        }
    }
    // A reply never runs ahead of the bench: once the stage says it stands, the bench file
    // already shows where.
    writeBench(true);
    if (!fault) {
        writeAll(text);
        return;
    }
    switch (fault->kind) {
    case FaultKind::Silent:
        return;
    case FaultKind::Garbled:
        writeAll(text.substr(1));
        return;
    case FaultKind::Short:
        // Fixed text of 13 characters plus the line end, with no value part. It says IDLE whatever
        // the stage is doing.
        writeAll("@01 0 OK IDLE\r\n");
        return;
    case FaultKind::Split:
        // "@01 0 OK IDLE -- 0\r\n" has 20 characters and goes out as "@01 0 OK I" and, after the
        // pause, "DLE -- 0\r\n".
        writeAll(text.substr(0, text.size() / 2));
        std::this_thread::sleep_for(kSplitPause);
        writeAll(text.substr(text.size() / 2));
        return;
    case FaultKind::Late:
        std::this_thread::sleep_for(kLatePause);
        writeAll(text);
        return;
    case FaultKind::Hangup: {
        {
            // The lock is held in a block of its own because openTerminal() takes it again. The
            // command gets no reply.
            std::lock_guard lock(m_mutex);
            ::close(m_master);
            m_master = -1;
        }
        // If no new terminal opens, m_master stays -1; poll() ignores negative descriptors, so the
        // thread keeps running and merely times out each round.
        if (!openTerminal()) {
            std::fprintf(stderr, "%s\n", m_error.c_str());
        }
        return;
    }
    // Both have had their effect above, on the motion or on the text.
    case FaultKind::Stall:
    case FaultKind::OtherDevice:
        writeAll(text);
        return;
    }
}

// Decides and copies what it needs under the lock, then writes the file without it, so callers
// asking for the position do not wait for the disk.
void SimulatedStage::writeBench(bool whenMoved) {
    Clock::time_point now = Clock::now();
    std::string path;
    long long here = 0;
    bool beam = true;
    {
        std::lock_guard lock(m_mutex);
        if (m_scenario.bench.empty()) {
            return;
        }
        here = positionLocked(now);
        // Every 20 ms while the stage moves, and whenever anything changed.
        if (m_benchPosition &&
            (*m_benchPosition == here || (!whenMoved && now - m_lastBench < kBenchPeriod))) {
            return;
        }
        // An empty m_benchPosition forces a write, as at the start and after setBeam(). Otherwise
        // an unchanged position is skipped, and `whenMoved` lifts just the 20 ms limit.
        m_benchPosition = here;
        m_lastBench = now;
        path = m_scenario.bench;
        beam = m_beamOn;
    }
    // The distance shrinks as the position grows. With the default limit it is 586.63 mm at 0,
    // 383.43 mm at 819200 and 180.23 mm at the limit.
    const double distance =
        kShortestMm + static_cast<double>(m_scenario.limit - here) * kCountMetres * 1000.0;
    nlohmann::json bench = {{"distance_mm", distance}, {"beam_on", beam}};
    // Written beside the real file and renamed over it, so a reader finds either the old content
    // or the new, not half a line.
    const std::string temporary = path + ".tmp";
    {
        // The stream closes at the end of this block, which puts the buffered text into the file
        // before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        out << bench.dump() << "\n";
        if (!out) {
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
}

// Keys left out keep the defaults of Scenario. A known key with a value of the wrong type, such as
// a numeric serial, falls through to the last branch and is refused like an unknown one.
SimulatedStage::Scenario SimulatedStage::parseScenario(const std::string& jsonText) {
    using nlohmann::json;
    json root;
    try {
        root = json::parse(jsonText);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("the stage scenario is not JSON: ") + e.what());
    }
    if (!root.is_object()) {
        throw std::runtime_error("the stage scenario must be an object");
    }
    Scenario scenario;
    for (const auto& [key, value] : root.items()) {
        if (key == "limit") {
            // The integer test comes first, so 1638400.0 is refused although its value is whole.
            if (!value.is_number_integer() || value.get<long long>() < 1 ||
                value.get<long long>() > 2000000000LL) {
                throw std::runtime_error("limit must be a whole number of counts above 0");
            }
            scenario.limit = value.get<long long>();
        } else if (key == "serial" && value.is_string()) {
            scenario.serial = value.get<std::string>();
        } else if (key == "bench" && value.is_string()) {
            scenario.bench = value.get<std::string>();
        } else if (key == "beam_on" && value.is_boolean()) {
            scenario.beamOn = value.get<bool>();
        } else if (key == "time_scale" && value.is_number()) {
            scenario.timeScale = value.get<double>();
            if (!std::isfinite(scenario.timeScale) || scenario.timeScale <= 0 ||
                scenario.timeScale > 10000) {
                throw std::runtime_error("time_scale must lie above 0 and at most 10000");
            }
        } else if (key == "faults" && value.is_array()) {
            for (const auto& entry : value) {
                if (!entry.is_object()) {
                    throw std::runtime_error("each fault must be an object");
                }
                Fault fault;
                // Fault starts out as Silent, so a missing kind has to be noticed separately or it
                // would quietly become that one.
                bool hasKind = false;
                for (const auto& [fkey, fvalue] : entry.items()) {
                    if (fkey == "kind" && fvalue.is_string()) {
                        const auto kind = kindFromName(fvalue.get<std::string>());
                        if (!kind) {
                            throw std::runtime_error("unknown fault kind \"" +
                                                     fvalue.get<std::string>() + "\"");
                        }
                        fault.kind = *kind;
                        hasKind = true;
                    } else if (fkey == "on" && fvalue.is_string()) {
                        fault.on = fvalue.get<std::string>();
                    } else if (fkey == "count" && fvalue.is_number_integer() &&
                               fvalue.get<long long>() >= 0 && fvalue.get<long long>() < 1000000) {
                        fault.count = fvalue.get<int>();
                    } else {
                        throw std::runtime_error("unknown or malformed fault key \"" + fkey + "\"");
                    }
                }
                if (!hasKind) {
                    throw std::runtime_error("a fault needs its kind");
                }
                scenario.faults.push_back(fault);
            }
        } else {
            throw std::runtime_error("unknown or malformed key \"" + key +
                                     "\" in the stage scenario");
        }
    }
    return scenario;
}

// For "fault late on /01 0 move count 2" the kind is Late, the count part is cut off the end as 2,
// and "/01 0 move" is left as the prefix. `error` may be null.
std::optional<SimulatedStage::Fault> SimulatedStage::parseFaultLine(const std::string& line,
                                                                    std::string* error) {
    // fault <kind> [on <command prefix>] [count <n>]; the prefix runs up to " count ".
    std::istringstream words(line);
    std::string word, kindWord;
    words >> word >> kindWord;
    auto failWith = [&](const std::string& text) {
        if (error) {
            *error = text;
        }
        return std::nullopt;
    };
    if (word != "fault") {
        return failWith("a fault line begins with \"fault\"");
    }
    const auto kind = kindFromName(kindWord);
    if (!kind) {
        return failWith("unknown fault kind \"" + kindWord + "\"");
    }
    Fault fault;
    fault.kind = *kind;
    std::string rest;
    std::getline(words, rest);
    auto trim = [](std::string s) {
        while (!s.empty() && s.front() == ' ') {
            s.erase(s.begin());
        }
        while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) {
            s.pop_back();
        }
        return s;
    };
    rest = trim(rest);
    // Searched from the end and accepted only at the start of a word, so the prefix in "on /get
    // discount 5" keeps its "count 5".
    const auto countAt = rest.rfind("count ");
    if (countAt != std::string::npos && (countAt == 0 || rest[countAt - 1] == ' ')) {
        const std::string number = trim(rest.substr(countAt + 6));
        char* end = nullptr;
        const long value = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || value < 0 || value > 1000000) {
            return failWith("count must be a whole number from 0");
        }
        fault.count = static_cast<int>(value);
        rest = trim(rest.substr(0, countAt));
    }
    // The rest was trimmed, so a bare "on" lacks the space asked for here and is refused. With no
    // "on" part the prefix stays empty and fits every command.
    if (startsWith(rest, "on ")) {
        fault.on = trim(rest.substr(3));
    } else if (!rest.empty()) {
        return failWith("expected \"on <command>\" or \"count <n>\"");
    }
    return fault;
}

} // namespace lumetra::simulators
