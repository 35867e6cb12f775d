/*
 * Opens a tty exclusively in raw, non-blocking mode and moves bytes through it under deadlines.
 * open() works on a local descriptor and stores it in m_fd only at its end; the other methods take
 * a negative m_fd as closed. write(), waitReadable() and readUntil() turn their time-out into one
 * steady-clock deadline and wait in poll(), so retries do not extend it. exchange() holds the
 * mutex while it flushes, writes and reads the reply, whereas the steps themselves take no lock.
 * fail() stores the step and errno for the caller to query.
 */
#include "platform/SerialPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lumetra::platform {
namespace {

using Clock = std::chrono::steady_clock;

speed_t baudConstant(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        // B0 doubles as the mark for an unsupported rate, which open() tests for. Passed on to
        // termios it would mean hanging up the line.
        return B0;
    }
}

tcflag_t sizeFlag(int bits) {
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    // Stands for 8 alone, because open() has already refused sizes outside 5 to 8.
    default:
        return CS8;
    }
}

// Cuts to whole milliseconds and never goes below 0, since poll() takes a negative time-out as
// waiting for ever. With 0.4 ms left the result is 0, which write() and readUntil() treat as time
// up.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

SerialPort::~SerialPort() {
    close();
}

void SerialPort::fail(const char* step, int error) {
    m_lastErrno = error;
    m_lastError = std::string(step) + ": (" + std::to_string(error) + ") " + std::strerror(error);
}

bool SerialPort::open(const std::string& path, const SerialSettings& settings) {
    // Gives up the old descriptor and its lock first, so a refused open leaves the port closed
    // rather than on the previous device.
    close();
    const speed_t speed = baudConstant(settings.baudRate);
    if (speed == B0 || settings.dataBits < 5 || settings.dataBits > 8) {
        fail("open(): unsupported line settings", EINVAL);
        return false;
    }
    // Non-blocking so that a modem line without carrier cannot hold the open; every read and
    // write below waits through poll with its own time-out.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail("open(): open() failed", errno);
        return false;
    }
    // Records errno before ::close() can overwrite it. The descriptor is still local here, and
    // closing it also releases the flock.
    auto refuse = [&](const char* step) {
        fail(step, errno);
        ::close(fd);
        return false;
    };
    if (!::isatty(fd)) {
        errno = ENOTTY;
        return refuse("open(): not a terminal");
    }
    // LOCK_NB makes a held lock fail at once instead of waiting for its owner. The lock belongs to
    // this one opening of the device, so a second open() within the same process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return refuse("open(): the port is in use");
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return refuse("open(): tcgetattr() failed");
    }
    ::cfmakeraw(&tio);
    // The old bits go first because the size is a field of several bits, not a flag: on Linux, CS6
    // set over a leftover CS7 would read as CS8.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem status lines, so a missing carrier does not hang up the port; CREAD
    // switches the receiver on.
    tio.c_cflag |= sizeFlag(settings.dataBits) | CLOCAL | CREAD;
    if (settings.parity != SerialParity::None) {
        // PARENB alone means even parity, so Even needs no branch of its own; PARODD turns it into
        // odd.
        tio.c_cflag |= PARENB;
        if (settings.parity == SerialParity::Odd) {
            tio.c_cflag |= PARODD;
        }
    }
    if (settings.stopBits == SerialStopBits::Two) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once, and 0 bytes means nothing is waiting, not the end of
    // the data. readUntil() relies on this.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return refuse("open(): tcsetattr() failed");
    }
    // Exclusive from here on: a second opener gets EBUSY (unless it is root, which the flock
    // above still stops).
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return refuse("open(): TIOCEXCL failed");
    }
    // Pseudo-terminals have no modem lines; only a real line refusing them is an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        return refuse("open(): raising DTR and RTS failed");
    }
    ::tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    m_path = path;
    m_lastError.clear();
    m_lastErrno = 0;
    return true;
}

void SerialPort::close() {
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
    m_path.clear();
}

bool SerialPort::flush() {
    if (m_fd < 0) {
        return false;
    }
    if (::tcflush(m_fd, TCIOFLUSH) != 0) {
        fail("flush(): tcflush() failed", errno);
        return false;
    }
    return true;
}

int SerialPort::bytesWaiting() const {
    int count = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &count) != 0) {
        return -1;
    }
    return count;
}

long SerialPort::write(std::string_view bytes) {
    if (m_fd < 0) {
        fail("write(): the port is not open", EBADF);
        return -1;
    }
    // One deadline covers the whole buffer, however many pieces it goes out in: 20 bytes get 1000
    // + 200 = 1200 ms.
    const auto deadline = Clock::now() + writeTimeout(bytes.size());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // The driver may take only part of the bytes; the next pass offers the rest.
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN means the output buffer is full, so it falls through to poll() to wait for room.
        if (n < 0 && errno != EAGAIN) {
            fail("write(): write() failed", errno);
            return -1;
        }
        pollfd p{m_fd, POLLOUT, 0};
        const int wait = remainingMs(deadline);
        if (wait == 0 || ::poll(&p, 1, wait) <= 0 || (p.revents & (POLLERR | POLLHUP))) {
            fail("write(): the write timed out", ETIMEDOUT);
            return -1;
        }
    }
    return static_cast<long>(done);
}

bool SerialPort::waitReadable(std::chrono::milliseconds timeout) {
    if (m_fd < 0) {
        fail("read(): the port is not open", EBADF);
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        // The remaining time is worked out anew after a signal. A time-out of 0 still asks once,
        // without waiting.
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready > 0) {
            // A hang-up also wakes poll(); without bytes to read it counts as not readable.
            return (p.revents & POLLIN) != 0;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            fail("read(): poll() failed", errno);
            return false;
        }
    }
}

long SerialPort::readAvailable(char* buffer, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    if (m_fd < 0) {
        fail("read(): the port is not open", EBADF);
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, count);
        if (n >= 0) {
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        // Nothing there yet is reported as 0, like an empty read, so that -1 is kept for real
        // failures.
        if (errno == EAGAIN) {
            return 0;
        }
        fail("read(): read() failed", errno);
        return -1;
    }
}

SerialReadResult SerialPort::readUntil(char terminator, std::size_t limit,
                                       std::chrono::milliseconds timeout) {
    SerialReadResult result;
    if (m_fd < 0) {
        result.status = SerialReadStatus::Closed;
        return result;
    }
    const auto deadline = Clock::now() + timeout;
    // Remembers whether the last poll() saw a hang-up, because an empty read alone looks the same
    // on a quiet line and on a dead one.
    bool hungUp = false;
    // Byte by byte: the bytes after the terminator belong to no exchange of this one and are
    // left in the port (the next exchange flushes them).
    while (result.bytes.size() < limit) {
        char c = 0;
        const ssize_t n = ::read(m_fd, &c, 1);
        if (n == 1) {
            result.bytes.push_back(c);
            if (c == terminator) {
                result.status = SerialReadStatus::Line;
                return result;
            }
            continue;
        }
        if (n == 0 && hungUp) {
            // Nothing left to read on a line that hung up (an adapter unplugged, a
            // pseudo-terminal whose other side closed). Its poll reports it readable for ever,
            // so waiting on would only spin until the time-out and take a vanished device for a
            // slow one.
            fail("read(): the line hung up", EIO);
            result.status = SerialReadStatus::Closed;
            return result;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            // A pseudo-terminal whose other side has gone reads EIO.
            fail("read(): read() failed", errno);
            result.status = errno == EIO ? SerialReadStatus::Closed : SerialReadStatus::Failed;
            return result;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int wait = remainingMs(deadline);
        // Tested after the read, so even a time-out of 0 collects the bytes already in the port.
        if (wait == 0) {
            result.status = SerialReadStatus::TimedOut;
            return result;
        }
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno != EINTR) {
            fail("read(): poll() failed", errno);
            result.status = SerialReadStatus::Failed;
            return result;
        }
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
            fail("read(): the line hung up", EIO);
            result.status = SerialReadStatus::Closed;
            return result;
        }
        // Readable and hung up: the bytes still there are read, then the read ends.
        hungUp = ready > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
    }
    // With a limit of 4, "12345" ends here after "1234" and the 5 stays in the port. A terminator
    // that arrives as the fourth byte still counts as a line, and a limit of 0 ends here without
    // reading.
    result.status = SerialReadStatus::Overflow;
    return result;
}

SerialReadResult SerialPort::exchange(std::string_view command, char terminator, std::size_t limit,
                                      std::chrono::milliseconds timeout) {
    // The mutex is not recursive: a thread that already holds lockExchange() must call the steps
    // itself and not this method.
    auto lock = lockExchange();
    SerialReadResult result;
    if (m_fd < 0) {
        result.status = SerialReadStatus::Closed;
        return result;
    }
    // Drops late bytes of an earlier reply, which would otherwise be read as the start of this
    // one.
    flush();
    // A failed write gives -1, which matches no size, so no reply is waited for. An empty command
    // gives 0 and goes straight on to the read.
    if (write(command) != static_cast<long>(command.size())) {
        result.status = SerialReadStatus::Failed;
        return result;
    }
    return readUntil(terminator, limit, timeout);
}

} // namespace lumetra::platform
