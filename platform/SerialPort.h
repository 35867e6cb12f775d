#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace lumetra::platform {

enum class SerialParity { None, Odd, Even };
enum class SerialStopBits { One, Two };

struct SerialSettings {
    int baudRate = 115200;
    int dataBits = 8; // 5 to 8
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
};

// How a read to a terminator ended.
enum class SerialReadStatus {
    Line,     // the terminator arrived; the bytes end with it
    TimedOut, // the time ran out first; the bytes hold what came
    Overflow, // the limit was reached without a terminator
    Closed,   // the peer hung up, or the port is not open
    Failed,   // the system refused the read
};

struct SerialReadResult {
    SerialReadStatus status = SerialReadStatus::Failed;
    std::string bytes;
    bool ok() const { return status == SerialReadStatus::Line; }
};

// One serial device: a termios port in raw mode (no echo, no line editing, no flow control), with
// DTR and RTS raised. The port is exclusive: TIOCEXCL keeps other openers out (root passes it, so
// an advisory flock backs it up). Reads and writes never block longer than their time-outs.
//
// Thread context: one exchange (flush, write, read of the reply) must not interleave with
// another, so exchange() holds the port's lock for its whole duration; callers that compose
// several steps into one exchange take lockExchange() and call the unlocked steps themselves.
// open() and close() must not race an exchange.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `path` (a device node or a pseudo-terminal) and applies `settings`. Returns false,
    // with lastError() saying which step failed, when it cannot: the port is then closed.
    bool open(const std::string& path, const SerialSettings& settings = {});
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    // "<step>: (<errno>) <system text>" of the last failure.
    const std::string& lastError() const { return m_lastError; }
    // The errno of the last failure (0 after a successful open).
    int lastErrorNumber() const { return m_lastErrno; }

    // Discards bytes received and not yet read, and bytes written and not yet sent.
    bool flush();
    // Bytes received and not yet read; -1 when that cannot be asked.
    int bytesWaiting() const;
    // Writes all bytes within 10 ms per byte plus 1 s; returns the bytes written, -1 on failure.
    long write(std::string_view bytes);
    // Waits until a byte can be read, at most `timeout`; false on the time-out or a failure.
    bool waitReadable(std::chrono::milliseconds timeout);
    // Reads what has arrived, at most `count` bytes, without waiting; -1 on failure.
    long readAvailable(char* buffer, std::size_t count);
    // Reads until `terminator` arrives, at most `limit` bytes, within `timeout`.
    SerialReadResult readUntil(char terminator, std::size_t limit,
                               std::chrono::milliseconds timeout);

    // flush + write + readUntil under the exchange lock.
    SerialReadResult exchange(std::string_view command, char terminator, std::size_t limit,
                              std::chrono::milliseconds timeout);
    std::unique_lock<std::mutex> lockExchange() { return std::unique_lock(m_exchange); }

    static std::chrono::milliseconds writeTimeout(std::size_t bytes) {
        return std::chrono::milliseconds(1000 + 10 * static_cast<std::int64_t>(bytes));
    }

private:
    void fail(const char* step, int error);

    int m_fd = -1;
    std::string m_path;
    std::string m_lastError;
    int m_lastErrno = 0;
    std::mutex m_exchange;
};

} // namespace lumetra::platform
