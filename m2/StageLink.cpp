/*
 * Turns stage operations into text commands on a serial line and turns the replies back into
 * metres, m/s and idle/busy codes. The free functions build a command and pass it to the link's
 * exchange() or send(), which hold the port lock while they work and close the port on a failure.
 * Callers therefore learn of trouble from an empty result or from connected(), and the lost-link
 * flag stays set until it is taken. A reply that timed out is remembered across the reconnection,
 * so the next connection to the same path can clear it before it trusts an answer.
 */
#include "m2/StageLink.h"

#include "platform/MessageBox.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Drops the fraction of a count: 0.001 m is about 4031.5 counts and gives 4031. A value that is
// not finite or does not fit an int gives 0, because casting it would be undefined.
int StageCounts(double metres) {
    const double counts = std::trunc(metres / kStageCountMetres);
    if (!std::isfinite(counts) || std::fabs(counts) > 2147483647.0) {
        return 0;
    }
    return static_cast<int>(counts);
}

// The constants are narrowed to float so that the whole computation stays in single precision.
// 0.03 m/s is about 120,945 counts per second, times 3.2768 about 396,312 units.
int StageSpeedUnits(float metresPerSecond) {
    const float units = metresPerSecond / static_cast<float>(kStageCountMetres) *
                        static_cast<float>(kStageSpeedFactor);
    return static_cast<int>(units);
}

double StageSpeedFromUnits(long long units) {
    return static_cast<double>(units) / kStageSpeedFactor * kStageCountMetres;
}

// Distance falls as the encoder position grows: with a travel of 406.4, position 0 gives 586.63 mm
// and position 406.4 gives 180.23 mm.
double StageDistanceMm(double travelMm, double positionMm) {
    return kStageShortestDistanceMm + travelMm - positionMm;
}

double StageTargetMetres(double travelMm, double distanceMm) {
    return (travelMm - (distanceMm - kStageShortestDistanceMm)) / 1000.0;
}

int StageReplyStatus(const std::string& reply) {
    if (reply.find("IDLE") != std::string::npos) {
        return 1;
    }
    if (reply.find("BUSY") != std::string::npos) {
        return 0;
    }
    return -1;
}

// Reads one number behind the fixed header and ignores text after it. from_chars does not skip
// leading blanks, hence the loop, and it does not depend on the locale, so the decimal point is
// read the same everywhere.
std::optional<double> StageReplyValue(const std::string& reply) {
    if (reply.size() <= kStageReplyHeader) {
        return std::nullopt;
    }
    const char* first = reply.data() + kStageReplyHeader;
    const char* last = reply.data() + reply.size();
    while (first < last && (*first == ' ' || *first == '\t')) {
        ++first;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Only NoReply earns another attempt. A port that will not open, or that fails with something
// other than a timeout, ends the search at once.
bool StageLink::connect(const std::string& path) {
    for (int attempt = 0; attempt < kStageFirstContactAttempts; ++attempt) {
        const Presence presence = connectOnce(path);
        if (presence != Presence::NoReply) {
            return presence == Presence::Stage;
        }
    }
    return false;
}

// Opens the port and marks the link connected before a stage has proved itself, because exchange()
// refuses to work on an unconnected link. A failed check closes it again through exchange().
StageLink::Presence StageLink::connectOnce(const std::string& path) {
    auto lock = m_port.lockExchange();
    m_connected = false;
    m_port.close();
    lumetra::platform::SerialSettings settings;
    settings.baudRate = 115200;
    if (!m_port.open(path, settings)) {
        return Presence::NoStage;
    }
    if (m_replyOwed && path != m_portPath) {
        m_replyOwed = false; // another device: the owed reply stays on the other line
    }
    m_portPath = path;
    m_connected = true;
    // Must come before the lock is released and the first command goes out, or the late reply
    // could be read as the answer to that command.
    discardOwedReplyLocked();
    // exchange() takes the same lock itself, so it is given up here.
    lock.unlock();
    // The presence check closes the port again when no stage answers. It runs twice, and the
    // second answer counts: a reply that came too late to a command of the last connection
    // can only be read before the stage's first reply here (it answers in order), never after.
    auto reply = exchange("/get system.serial\n", kStageFirstContactTimeout);
    if (reply) {
        reply = exchange("/get system.serial\n", kStageFirstContactTimeout);
    }
    if (!reply) {
        // The failed exchange has just set the flag; cleared here, a probe of a port without a
        // stage is not reported as a lost link.
        m_linkLost = false; // another device, or none: not a lost stage
        // A reply still owed: nothing answered in time, which a slow stage does too.
        return m_replyOwed ? Presence::NoReply : Presence::NoStage;
    }
    // Skips the header and the one character after it. The size test keeps the substr start within
    // the string.
    m_serial = reply->size() > kStageReplyHeader ? reply->substr(kStageReplyHeader + 1) : "";
    return Presence::Stage;
}

// Connects port by port in the given order, so the order decides which stage wins when several
// answer.
std::optional<std::string> StageConnectFirst(StageLink& link, const std::vector<std::string>& ports,
                                             std::size_t maxPorts) {
    for (std::size_t i = 0; i < ports.size() && i < maxPorts; ++i) {
        if (link.connect(ports[i])) {
            return ports[i];
        }
    }
    return std::nullopt;
}

// A deliberate close leaves m_linkLost alone, so an earlier loss can still be reported.
void StageLink::close() {
    auto lock = m_port.lockExchange();
    m_connected = false;
    m_port.close();
}

void StageLink::lose() {
    auto lock = m_port.lockExchange();
    loseLocked();
}

// Waits only for what is left of the grace period: if 400 ms of the 1000 have passed, the read
// lasts at most 600 ms, and after the full second there is no wait. The debt is dropped either
// way.
void StageLink::discardOwedReplyLocked() {
    if (!m_replyOwed) {
        return;
    }
    m_replyOwed = false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_owedUntil - std::chrono::steady_clock::now());
    if (left.count() > 0) {
        // Whatever comes, or nothing: the presence check that follows flushes the rest.
        m_port.readUntil('\n', kStageReplyLimit, left);
    }
}

// The caller must already hold the exchange lock; lose() is the entry that takes it.
void StageLink::loseLocked() {
    m_connected = false;
    m_port.close();
    m_linkLost = true;
}

// The lock is held from the flush to the end of the reply, so no other command can slip between a
// command and its answer. Every failure after the connected check closes the link, while a call on
// an unconnected link just returns nothing and leaves the lost flag as it was.
std::optional<std::string> StageLink::exchange(const std::string& command,
                                               std::chrono::milliseconds timeout) {
    auto lock = m_port.lockExchange();
    if (!m_connected || !m_port.isOpen()) {
        return std::nullopt;
    }
    // Drops input left from before, such as the unread reply to a send(), which would otherwise be
    // read as this command's answer.
    m_port.flush();
    if (m_port.write(command) != static_cast<long>(command.size())) {
        loseLocked();
        return std::nullopt;
    }
    auto reply = m_port.readUntil('\n', kStageReplyLimit, timeout);
    if (!reply.ok()) {
        if (reply.status == lumetra::platform::SerialReadStatus::TimedOut) {
            // The stage may still answer: its reply would come before any later one.
            m_replyOwed = true;
            m_owedUntil = std::chrono::steady_clock::now() + kStageLateReplyGrace;
        }
        loseLocked();
        return std::nullopt;
    }
    std::string text = std::move(reply.bytes);
    // Takes off "\n" as well as "\r\n", so the length test below counts only real characters.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // A stage reply opens with '@' and carries its status and value after the header.
    if (text.empty() || text.front() != '@' || text.size() <= kStageReplyHeader ||
        text.find('\0') != std::string::npos) {
        loseLocked();
        return std::nullopt;
    }
    return text;
}

// True means that all bytes were handed to the port; it says nothing about the stage's answer.
bool StageLink::send(const std::string& command) {
    auto lock = m_port.lockExchange();
    if (!m_connected || !m_port.isOpen()) {
        return false;
    }
    m_port.flush();
    if (m_port.write(command) != static_cast<long>(command.size())) {
        loseLocked();
        return false;
    }
    return true;
}

// Success is judged by the link still being up, since both paths close it on an error. The text of
// the reply is not looked at, so 1 does not tell whether the stage obeyed.
int StageSendCommand(StageLink& link, const std::string& command, bool readReply) {
    if (!link.connected()) {
        return 0;
    }
    if (readReply) {
        link.exchange(command);
    } else {
        link.send(command);
    }
    return link.connected() ? 1 : 0;
}

std::optional<std::string> StageReadReply(StageLink& link, const std::string& command) {
    return link.exchange(command);
}

int StagePollStatus(StageLink& link) {
    const auto reply = link.exchange("/01 0 \n");
    if (!reply) {
        return -1;
    }
    const int status = StageReplyStatus(*reply);
    if (status < 0) {
        // Neither idle nor busy: no stage speaks like that.
        link.lose();
    }
    return status;
}

// The serial number in the reply is not compared with the stored one; a well-formed reply is
// enough to count as present.
int StageCheckPresence(StageLink& link) {
    if (!link.connected()) {
        return 0;
    }
    link.exchange("/get system.serial\n");
    return link.connected() ? 1 : 0;
}

// A well-formed reply without a number also drops the link, so an empty result always comes with a
// closed link.
std::optional<double> StageGetPosition(StageLink& link) {
    const auto reply = link.exchange("/get encoder.pos\n");
    if (!reply) {
        return std::nullopt;
    }
    const auto counts = StageReplyValue(*reply);
    if (!counts) {
        link.lose();
        return std::nullopt;
    }
    return *counts * kStageCountMetres;
}

namespace {

// Shared by the limit and speed queries; it follows the same rule as StageGetPosition, where a
// reply without a number costs the link.
std::optional<double> queryValue(StageLink& link, const char* command) {
    const auto reply = link.exchange(command);
    if (!reply) {
        return std::nullopt;
    }
    auto value = StageReplyValue(*reply);
    if (!value) {
        link.lose();
    }
    return value;
}

// `format` must hold exactly one %lld, and the finished command must fit in 63 characters, as
// snprintf cuts off the rest.
std::string formatCommand(const char* format, long long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::optional<double> StageGetTravelLimit(StageLink& link) {
    const auto counts = queryValue(link, "/get limit.max\n");
    if (!counts) {
        return std::nullopt;
    }
    return *counts * kStageCountMetres;
}

std::optional<double> StageGetMaxSpeed(StageLink& link) {
    const auto units = queryValue(link, "/01 0 get maxspeed\n");
    if (!units) {
        return std::nullopt;
    }
    return StageSpeedFromUnits(static_cast<long long>(*units));
}

// `metres` is an encoder position, as StageTargetMetres returns it, not a lens-to-sensor distance.
// True means that the command was answered; the end of the move has to be polled with
// StagePollStatus.
bool StageMoveAbsolute(StageLink& link, double metres) {
    return StageSendCommand(link, formatCommand("/01 0 move abs %lld\n", StageCounts(metres)),
                            true) != 0;
}

bool StageMoveRelative(StageLink& link, double metres) {
    return StageSendCommand(link, formatCommand("/01 0 move rel %lld\n", StageCounts(metres)),
                            true) != 0;
}

bool StageStop(StageLink& link) {
    return StageSendCommand(link, "/01 0 stop\n", true) != 0;
}

bool StageSetMaxSpeed(StageLink& link, float metresPerSecond) {
    // The float is compared as a double. 0.065f lies just below 0.065, so the limit itself is
    // accepted.
    if (metresPerSecond > kStageMaxSpeed) {
        char text[96];
        std::snprintf(text, sizeof text, "Error, Maximum Stage Speed is %.1f mm/s",
                      kStageMaxSpeed * 1000.0);
        lumetra::platform::messageBox(text);
        return false;
    }
    return StageSendCommand(
               link, formatCommand("/01 0 set maxspeed %lld\n", StageSpeedUnits(metresPerSecond)),
               true) != 0;
}
