#pragma once

#include "platform/SerialPort.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The jig's serial port as the factory tools use it: opened with the line settings given by the
// caller, single bytes written, what has arrived read without waiting. A thin face over the
// platform's termios port; every failure leaves "<step>: (<errno>) <system text>\n" in
// m_lastError.
//
// Thread context: used by one calibration thread at a time; the owner closes it.
class CSerialPort {
public:
    // Windows device-control codes, which the callers pass.
    static constexpr int NOPARITY = 0;
    static constexpr int ODDPARITY = 1;
    static constexpr int EVENPARITY = 2;
    static constexpr int ONESTOPBIT = 0;
    static constexpr int TWOSTOPBITS = 2;

    CSerialPort() = default;
    ~CSerialPort() { Close(); }
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens the device for reading and writing, exclusively, and sets the line: baud rate,
    // parity and stop-bit codes as above, 5 to 8 data bits. False (port closed) on failure.
    bool Open(const std::string& port, int baudRate, int parity, int stopBits, int byteSize);
    void Close();
    bool IsOpen() const { return m_port.isOpen(); }
    const std::string& PortName() const { return m_port.path(); }

    // Bytes written, 0 when count is 0, -1 on failure.
    long WriteData(const void* data, std::size_t count);
    // Waits at most 1 ms for a byte, then reads at most `count` of what has arrived: bytes read,
    // 0 when count is 0 or nothing came, -1 on failure.
    long ReadData(void* buffer, std::size_t count);
    // Sends the text one byte (its low 8 bits) at a time, each followed by a 1 ms pause; a failed
    // byte does not stop the rest. Returns the number of characters.
    int WriteLines(const std::string& text);

    // WriteData calls that sent their bytes, since the object was made: tells how a text went out.
    std::uint64_t WritesMade() const { return m_writesMade; }
    // Bytes received and not yet read (0 when it cannot be asked).
    int BytesWaiting() const;
    // Waits until a byte arrives, at most `milliseconds`.
    bool WaitForData(int milliseconds);

    lumetra::platform::SerialPort& port() { return m_port; }

    std::string m_lastError;

private:
    void fail(const char* step, int error);

    lumetra::platform::SerialPort m_port;
    std::uint64_t m_writesMade = 0;
};
