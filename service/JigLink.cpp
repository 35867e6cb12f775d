/*
 * Finds the serial port the jig answers on. ScanForJig tries the given ports in order, and
 * ProbeJigPort opens each, sends "P" and accepts a reply that begins with 'Q'. The port that
 * answers stays open for the caller; one that does not is closed before the next is tried.
 */
#include "service/JigLink.h"

#include "service/CSerialPort.h"

#include <array>
#include <atomic>

namespace lumetra::service {

bool IsJigReply(std::string_view reply) {
    return !reply.empty() && reply.front() == 'Q';
}

namespace {
std::atomic<int> g_probeWaitMs{kJigProbeWaitMs};
} // namespace

int jigProbeWaitMs() {
    return g_probeWaitMs.load();
}

void setJigProbeWaitMs(int ms) {
    g_probeWaitMs.store(ms);
}

bool ProbeJigPort(CSerialPort& port, const std::string& path) {
    if (!port.Open(path, kJigBaudRate, CSerialPort::NOPARITY, CSerialPort::ONESTOPBIT, 8)) {
        return false;
    }
    port.WriteLines("P");
    // The reply's first byte decides; a jig answers well within the probe's wait, so the wait
    // ends as soon as something has come.
    port.WaitForData(jigProbeWaitMs());
    std::array<char, 16> reply{};
    long got = 0;
    // When the wait ran out with nothing received, got stays 0 and the port counts as having no
    // jig.
    if (port.BytesWaiting() > 0) {
        got = port.ReadData(reply.data(), reply.size());
    }
    if (got > 0 && IsJigReply(std::string_view(reply.data(), static_cast<std::size_t>(got)))) {
        return true;
    }
    port.Close();
    return false;
}

std::optional<std::string> ScanForJig(CSerialPort& port, const std::vector<std::string>& ports) {
    std::size_t tried = 0;
    for (const auto& path : ports) {
        if (tried++ == kMaxJigPorts) {
            break;
        }
        if (ProbeJigPort(port, path)) {
            return path;
        }
    }
    return std::nullopt;
}

} // namespace lumetra::service
