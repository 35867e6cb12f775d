#pragma once

#include "platform/SerialPort.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The motorised linear stage on its serial port: the line protocol, its units and the link.

// One stage count in metres; positions and moves are sent in counts.
inline constexpr double kStageCountMetres = 2.48046874e-7;
// Speed units per (count per second).
inline constexpr double kStageSpeedFactor = 3.2768;
// The fastest speed the program lets the stage run, and the speed of all its own moves (m/s).
inline constexpr double kStageMaxSpeed = 0.065;
inline constexpr float kStageScanSpeed = 0.03f;
// Lens to sensor with the stage at the end of its travel (mm), and the default travel.
inline constexpr double kStageShortestDistanceMm = 180.23;
inline constexpr double kStageDefaultTravelMm = 406.4;
inline constexpr double kStageLongestDistanceMm = 586.63;
// Characters of a reply before its value.
inline constexpr std::size_t kStageReplyHeader = 16;
// The stage answers a command within this time, or the link is lost. The stage itself answers
// in milliseconds; the time is that of a loaded computer, where a 500 ms wait lost the link.
inline constexpr std::chrono::milliseconds kStageReplyTimeout{1500};
inline constexpr std::size_t kStageReplyLimit = 1024;
// How long after a reply timed out the stage may still send it. The next connection to the same
// port reads it off the line first, so that it is never taken for the answer to a later command.
inline constexpr std::chrono::milliseconds kStageLateReplyGrace{1000};
// The presence check waits longer: the first command after the port opens may find the stage,
// or a loaded computer, slow to answer. A port that gave no answer at all is tried once more.
inline constexpr std::chrono::milliseconds kStageFirstContactTimeout{2000};
inline constexpr int kStageFirstContactAttempts = 2;

// Metres to counts, truncated toward zero.
int StageCounts(double metres);
// m/s to speed units, in single precision as the stage's own tools compute it.
int StageSpeedUnits(float metresPerSecond);
double StageSpeedFromUnits(long long units);
// Lens-to-sensor distance (mm) at an encoder position (mm) for a travel (mm), and the absolute
// target (m) that puts the sensor at a distance.
double StageDistanceMm(double travelMm, double positionMm);
double StageTargetMetres(double travelMm, double distanceMm);

// The connection every stage operation takes. A reply that is missing, late, short, garbled or
// has no status is a link error: the port closes, connected() turns false and linkLost() stays
// set until taken, so that the caller reports it once and the next connection starts afresh.
//
// Thread context: the GUI thread connects and closes, one worker at a time exchanges; every
// exchange and the close hold the port's exchange lock, so they never interleave.
class StageLink {
public:
    StageLink() = default;
    StageLink(const StageLink&) = delete;
    StageLink& operator=(const StageLink&) = delete;

    // Opens `path` at 115200 8N1 and checks that a stage answers there. False leaves it closed.
    bool connect(const std::string& path);
    void close();
    bool connected() const { return m_connected.load(); }
    const std::string& portPath() const { return m_portPath; }
    // The serial number the stage gave when it answered the presence check.
    const std::string& serial() const { return m_serial; }

    // One framed exchange: flush, the command, one reply line. The reply without its line end,
    // or nothing after a link error (the link is then closed).
    std::optional<std::string> exchange(const std::string& command,
                                        std::chrono::milliseconds timeout = kStageReplyTimeout);
    // Writes a command and leaves its reply unread (the next exchange flushes it).
    bool send(const std::string& command);

    // Declares the link lost (a reply that made no sense): closes it and marks linkLost().
    void lose();
    // True once after a link error.
    bool takeLinkLost() { return m_linkLost.exchange(false); }
    bool linkLost() const { return m_linkLost.load(); }

private:
    enum class Presence { Stage, NoReply, NoStage };
    // One open and presence check: NoReply when the port opened and nothing answered in time.
    Presence connectOnce(const std::string& path);
    void loseLocked(); // holds the exchange lock
    // Reads off the line a reply still owed from the last connection (holds the exchange lock).
    void discardOwedReplyLocked();

    lumetra::platform::SerialPort m_port;
    std::string m_portPath;
    std::string m_serial;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_linkLost{false};
    // A reply that had not come when its exchange gave up, and when to stop waiting for it.
    bool m_replyOwed = false;
    std::chrono::steady_clock::time_point m_owedUntil;
};

// Tries the ports in order, at most `maxPorts` of them, and keeps the first where a stage
// answers; its path, or nothing (the link then stays closed).
std::optional<std::string> StageConnectFirst(StageLink& link, const std::vector<std::string>& ports,
                                             std::size_t maxPorts = 10);

// The stage operations. All send only while the link is connected; the value queries give
// nothing after a link error, never a made-up 0.
int StageSendCommand(StageLink& link, const std::string& command, bool readReply);
std::optional<std::string> StageReadReply(StageLink& link, const std::string& command);
// 1 idle, 0 busy, -1 no stage (a link error, or not connected).
int StagePollStatus(StageLink& link);
int StageCheckPresence(StageLink& link);
std::optional<double> StageGetPosition(StageLink& link);    // m
std::optional<double> StageGetTravelLimit(StageLink& link); // m
std::optional<double> StageGetMaxSpeed(StageLink& link);    // m/s
bool StageMoveAbsolute(StageLink& link, double metres);
bool StageMoveRelative(StageLink& link, double metres);
bool StageStop(StageLink& link);
// Above kStageMaxSpeed: "Error, Maximum Stage Speed is 65.0 mm/s", nothing sent, false.
bool StageSetMaxSpeed(StageLink& link, float metresPerSecond);

// The status word of a reply: 1 "IDLE" (tested first), 0 "BUSY", -1 neither.
int StageReplyStatus(const std::string& reply);
// The number after the reply's header; nothing when the reply has none.
std::optional<double> StageReplyValue(const std::string& reply);
