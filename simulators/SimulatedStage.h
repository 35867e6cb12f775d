#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::simulators {

// The motorised stage on a pseudo-terminal: it answers the stage's line protocol the way the
// program relies on ("@01 0 OK IDLE -- <value>\r\n"), moves at the set speed (times a time
// scale, so that tests and demos need not wait for real travel), refuses targets outside its
// travel, homes to 0, logs every command, keeps the bench file of the simulated caustic up to
// date and injects line faults.
//
// Thread context: the stage runs its own thread from start() to stop(); every other member may
// be called from any thread.
class SimulatedStage {
public:
    enum class FaultKind {
        Silent,      // no reply at all
        Garbled,     // a reply without its leading '@'
        Short,       // a reply of 16 characters or fewer
        Split,       // the reply in two writes 150 ms apart
        Late,        // the reply after the program's reply time-out
        Stall,       // the status stays BUSY until a stop
        Hangup,      // the line drops (a new pseudo-terminal comes up in its place)
        OtherDevice, // "?" to everything: not a stage
    };
    struct Fault {
        FaultKind kind = FaultKind::Silent;
        std::string on; // commands beginning with this text ("" every command)
        int count = 1;  // how many commands it takes; 0 every one from now on
    };
    struct Scenario {
        long long limit = 1638400; // travel, counts
        std::string serial = "51966";
        std::string bench; // the caustic's bench file; "" none
        bool beamOn = true;
        double timeScale = 1;
        std::vector<Fault> faults;
    };

    explicit SimulatedStage(Scenario scenario);
    ~SimulatedStage();
    SimulatedStage(const SimulatedStage&) = delete;
    SimulatedStage& operator=(const SimulatedStage&) = delete;

    // Opens the pseudo-terminal and starts answering; false (with error()) when it cannot.
    bool start();
    void stop();
    // The device path the program opens; after a hang-up the new one.
    std::string portPath() const;
    const std::string& error() const { return m_error; }
    // Keeps a symbolic link at `path` pointing at the current port (survives hang-ups).
    void setPortLink(std::string path);

    // Called on the stage's thread with every command received (set before start()).
    void setCommandObserver(std::function<void(const std::string&)> observer) {
        m_onCommand = std::move(observer);
    }

    void addFault(const Fault& fault);
    void setBeam(bool on);
    long long position() const;
    long long target() const;
    bool moving() const;
    std::vector<std::string> log() const; // commands received, without their line ends
    // Waits until `count` commands have been received in all (for tests; never times out).
    void waitForCommands(std::size_t count) const;

    // Parses a scenario file's text ({"limit", "serial", "bench", "beam_on", "time_scale",
    // "faults": [{"kind", "on", "count"}]}); throws std::runtime_error on unknown keys or bad
    // values.
    static Scenario parseScenario(const std::string& jsonText);
    // Parses a console line ("fault silent on /get encoder.pos count 1").
    static std::optional<Fault> parseFaultLine(const std::string& line, std::string* error);
    static const char* kindName(FaultKind kind);

private:
    using Clock = std::chrono::steady_clock;
    struct Motion {
        long long from = 0;
        long long to = 0;
        Clock::time_point started{};
        double countsPerSecond = 0;
    };

    bool openTerminal();
    void run();
    void answer(const std::string& command);
    std::string reply(const std::string& command, bool* refused);
    std::optional<Fault> takeFault(const std::string& command);
    void writeAll(const std::string& bytes);
    long long positionLocked(Clock::time_point now) const;
    void startMove(long long target);
    // Every 20 ms while the stage moves; with `whenMoved`, whenever it has moved at all.
    void writeBench(bool whenMoved = false);

    Scenario m_scenario;
    std::string m_error;
    int m_master = -1;
    std::string m_portPath;
    std::string m_portLink;
    std::function<void(const std::string&)> m_onCommand;
    std::jthread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logChanged;
    std::vector<std::string> m_log;
    std::deque<Fault> m_faults;
    Motion m_motion;
    long long m_speedUnits = 396312;
    bool m_stalled = false;
    bool m_beamOn = true;
    Clock::time_point m_lastBench{};
    std::optional<long long> m_benchPosition;
};

} // namespace lumetra::simulators
