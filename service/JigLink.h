#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CSerialPort;

// The calibration jig "DOR 258" on a serial line: 9600 baud 8N1, one ASCII character per
// command. "P" probes (the jig answers "Q"), "G" selects the dark setting and "J" the
// saturation setting (both unanswered).
namespace lumetra::service {

inline constexpr int kJigBaudRate = 9600;
inline constexpr std::size_t kMaxJigPorts = 255;
inline constexpr int kJigProbeWaitMs = 100;

// How long a probe waits for the jig's answer: kJigProbeWaitMs. Tests whose jig is a program on
// a loaded machine allow it longer.
int jigProbeWaitMs();
void setJigProbeWaitMs(int ms);

// Whether a probe reply comes from the jig: only its first byte counts.
bool IsJigReply(std::string_view reply);

// Opens `path` at the jig's line settings, probes and keeps the port open when the jig answers;
// otherwise the port is closed again. A port that does not open is simply not the jig.
bool ProbeJigPort(CSerialPort& port, const std::string& path);

// Probes the ports in order (at most kMaxJigPorts of them) and returns the first where the jig
// answered, its port left open; none when no port did.
std::optional<std::string> ScanForJig(CSerialPort& port, const std::vector<std::string>& ports);

} // namespace lumetra::service
