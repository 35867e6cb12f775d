#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumetra::simulators {

// The calibration jig on a pseudo-terminal. It takes single-character commands and answers them
// only while the line is set to 9600 baud 8N1 (read from its own side of the terminal, as a real
// jig only understands bytes sent at its own rate): "P" is answered "Q", "G" darkens the jig and
// "J" lights it. Faults change the probe's answer. The light is kept in a state file ("dark" or
// "lit", replaced whole) that the simulated camera can read.
//
// Thread context: the jig runs its own thread from start() to stop(); every other member may be
// called from any thread.
class SimulatedJig {
public:
    enum class Fault {
        None,   // "P" -> "Q"
        Silent, // "P" -> nothing
        Wrong,  // "P" -> "R"
        Extra,  // "P" -> "QOK\r\n"
    };
    enum class Light { Dark, Lit };

    struct Received {
        char byte = 0;
        std::string line;   // the line settings when it came, e.g. "9600 8N1"
        bool taken = false; // the line was 9600 8N1, so the jig acted on it
    };

    explicit SimulatedJig(Fault fault = Fault::None, std::string stateFile = {});
    ~SimulatedJig();
    SimulatedJig(const SimulatedJig&) = delete;
    SimulatedJig& operator=(const SimulatedJig&) = delete;

    // Opens the pseudo-terminal, writes the state file ("dark") and starts answering; false
    // (with error()) when it cannot.
    bool start();
    void stop();
    std::string portPath() const;
    const std::string& error() const { return m_error; }

    // Called on the jig's thread with every byte received (set before start()).
    void setObserver(std::function<void(const Received&)> observer) {
        m_observer = std::move(observer);
    }
    void setFault(Fault fault);
    Light light() const;
    std::vector<Received> log() const;
    // Waits until `count` bytes have been received in all (for tests; never times out).
    void waitForBytes(std::size_t count) const;

    static std::optional<Fault> parseFault(std::string_view name);
    static const char* lightName(Light light) { return light == Light::Lit ? "lit" : "dark"; }

private:
    void run(std::stop_token stop);
    void take(char byte, const std::string& line);
    void writeState(Light light);
    std::string lineSettings() const;

    const std::string m_stateFile;
    std::string m_error;
    std::function<void(const Received&)> m_observer;
    int m_master = -1;
    std::string m_portPath;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Fault m_fault;
    Light m_light = Light::Dark;
    std::vector<Received> m_log;
    std::size_t m_received = 0;
    std::jthread m_thread;
};

} // namespace lumetra::simulators
