/*
 * Drives the platform's serial port behind Windows-style setting codes and error texts. Open
 * translates the codes, closes any earlier port and opens the new one; reads and writes then go to
 * that port, and a failing step passes its name and errno to fail, which builds m_lastError. A
 * successful open clears that text but later successful calls do not, so judge a call by its
 * return value.
 */
#include "service/CSerialPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace {

using lumetra::platform::SerialParity;
using lumetra::platform::SerialSettings;
using lumetra::platform::SerialStopBits;

// These three texts end in a line break of their own, so in m_lastError the colon and the error
// number start a new line.
constexpr const char* kOpenFailed = "Open(): CreateFile() failed, invalid handle value\r\n";
constexpr const char* kGetStateFailed = "Open(): GetCommState() failed\r\n";
constexpr const char* kSetStateFailed = "Open(): SetCommState() failed\r\n";

bool startsWith(const std::string& text, std::string_view prefix) {
    // substr stops at the end of a shorter text, which then simply compares unequal.
    return std::string_view(text).substr(0, prefix.size()) == prefix;
}

} // namespace

void CSerialPort::fail(const char* step, int error) {
    m_lastError =
        std::string(step) + ": (" + std::to_string(error) + ") " + std::strerror(error) + "\n";
}

bool CSerialPort::Open(const std::string& port, int baudRate, int parity, int stopBits,
                       int byteSize) {
    SerialSettings settings;
    settings.baudRate = baudRate;
    settings.dataBits = byteSize;
    // Starts from the data bits; the two switches below can only turn it false, so one unknown
    // code is enough to refuse the call.
    bool known = byteSize >= 5 && byteSize <= 8;
    switch (parity) {
    case NOPARITY:
        settings.parity = SerialParity::None;
        break;
    case ODDPARITY:
        settings.parity = SerialParity::Odd;
        break;
    case EVENPARITY:
        settings.parity = SerialParity::Even;
        break;
    default:
        known = false;
    }
    switch (stopBits) {
    case ONESTOPBIT:
        settings.stopBits = SerialStopBits::One;
        break;
    case TWOSTOPBITS:
        settings.stopBits = SerialStopBits::Two;
        break;
    default:
        known = false;
    }
    // Closing before the test leaves the port closed after refused settings too, not just after a
    // failed open.
    Close();
    if (!known) {
        // Settings the line cannot take are refused where the settings are written.
        fail(kSetStateFailed, EINVAL);
        return false;
    }
    if (m_port.open(port, settings)) {
        m_lastError.clear();
        return true;
    }
    const std::string& step = m_port.lastError();
    // The platform's message tells which step failed; one that matches no prefix below is reported
    // as a failed open.
    const char* text = kOpenFailed;
    if (startsWith(step, "open(): tcgetattr()")) {
        text = kGetStateFailed;
    } else if (startsWith(step, "open(): tcsetattr()") ||
               startsWith(step, "open(): unsupported line settings")) {
        text = kSetStateFailed;
    }
    fail(text, m_port.lastErrorNumber());
    return false;
}

void CSerialPort::Close() {
    m_port.close();
}

long CSerialPort::WriteData(const void* data, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    const long written = m_port.write(std::string_view(static_cast<const char*>(data), count));
    if (written < 0) {
        fail("WriteData(): GetOverlappedResult() failed", m_port.lastErrorNumber());
    } else {
        // Counts calls, not bytes: a write that took only part of the data still adds one.
        ++m_writesMade;
    }
    return written;
}

long CSerialPort::ReadData(void* buffer, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    // Tested first so that a closed port is reported with EBADF before any waiting.
    if (!m_port.isOpen()) {
        fail("ReadData(): SetCommMask() failed", EBADF);
        return -1;
    }
    // Nothing may arrive at all; the read below then takes none.
    m_port.waitReadable(std::chrono::milliseconds(1));
    const long n = m_port.readAvailable(static_cast<char*>(buffer), count);
    if (n < 0) {
        fail("ReadData(): WaitForSingleObject() failed", m_port.lastErrorNumber());
    }
    return n;
}

// "AB" makes two WriteData calls and takes at least 2 ms. The result is the text's length even
// when bytes failed; compare WritesMade before and after to see how many calls succeeded.
int CSerialPort::WriteLines(const std::string& text) {
    for (const char c : text) {
        WriteData(&c, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return static_cast<int>(text.size());
}

int CSerialPort::BytesWaiting() const {
    const int waiting = m_port.bytesWaiting();
    // A negative answer from the port becomes 0, so callers cannot tell a failed query from an
    // empty buffer.
    return waiting > 0 ? waiting : 0;
}

bool CSerialPort::WaitForData(int milliseconds) {
    return m_port.waitReadable(std::chrono::milliseconds(milliseconds));
}
