/*
 * Emulates a flash programmer that answers vendor control requests to identify itself, erase a
 * sector, report busy and write a page. The flash is an image in memory, created on first use and
 * optionally mirrored in a regular file. onControl() changes the image first and then has store()
 * write the same range to the file, so a later object on that file starts with the stored content.
 * No lock is taken here, so calls must be serialised by the caller.
 */
#include "simulators/SimulatedProgrammer.h"

#include "camera/usb/UsbTypes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra::simulators {

namespace {

bool readAll(int fd, std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, data + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended early, which counts as failure like a read error.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t length, std::size_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

SimulatedProgrammer::SimulatedProgrammer(std::string flashFile) {
    if (flashFile.empty()) {
        return;
    }
    // The image must have its full size before readAll() fills it in place.
    erasedFlash();
    m_file = ::open(flashFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat info {};
    if (m_file < 0 || ::fstat(m_file, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "simulated flash: cannot open %s: %s\n", flashFile.c_str(),
                     std::strerror(errno));
        if (m_file >= 0) {
            ::close(m_file);
        }
        m_file = -1;
        return;
    }
    // A file of the flash's size is its content; anything else (a new file) starts erased.
    const bool loaded = static_cast<std::size_t>(info.st_size) == kFlashBytes &&
                        readAll(m_file, m_flash.data(), kFlashBytes);
    if (!loaded) {
        // Filled again because a read that failed midway may have left part of the file in the
        // image. Writing the whole image then gives the file the size that the next start expects.
        std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        if (::ftruncate(m_file, 0) != 0 || !store(0, kFlashBytes)) {
            std::fprintf(stderr, "simulated flash: cannot write %s\n", flashFile.c_str());
        }
    }
}

SimulatedProgrammer::~SimulatedProgrammer() {
    if (m_file >= 0) {
        ::close(m_file);
    }
}

// Allocates on first need, so a programmer without a file holds no image until an erase or write.
std::vector<std::uint8_t>& SimulatedProgrammer::erasedFlash() const {
    if (m_flash.empty()) {
        m_flash.assign(kFlashBytes, 0xFF);
    }
    return m_flash;
}

bool SimulatedProgrammer::store(std::size_t offset, std::size_t length) {
    // Without a file there is nothing to mirror, and that counts as success.
    return m_file < 0 || writeAll(m_file, m_flash.data() + offset, length, offset);
}

int SimulatedProgrammer::onControl(const usb::ControlSetup& setup, std::uint8_t* data,
                                   std::size_t& length) {
    // Bit 7 is the direction and bits 5 and 6 the type: 0xC0 is a vendor request to the host, 0x40
    // one to the device.
    const bool in = (setup.requestType & 0x80) != 0;
    const bool vendor = (setup.requestType & 0x60) == 0x40;
    const std::size_t requested = length;
    // On entry length is the size asked for, on return the bytes moved; a stall therefore reports
    // zero.
    length = 0;
    if (!vendor) {
        return usb::error::kStall;
    }
    if (in && setup.request == kIdentify) {
        static constexpr char kName[] = "FX3PROG";
        // The size includes the terminating null, 8 bytes in all; a request for 4 gets "FX3P".
        length = std::min(requested, sizeof kName);
        std::memcpy(data, kName, length);
        return usb::error::kNone;
    }
    if (!in && setup.request == kErase && setup.value == 1) {
        if (setup.index >= kFlashBytes / kSectorBytes) {
            return usb::error::kStall;
        }
        const std::size_t offset = setup.index * kSectorBytes;
        std::fill_n(erasedFlash().begin() + static_cast<std::ptrdiff_t>(offset), kSectorBytes,
                    0xFF);
        // The sector is already erased; busy is only played, for this many status polls. With 2,
        // the polls answer 1, 1, 0.
        m_busyPolls = kBusyPolls;
        ++m_sectorsErased;
        return store(offset, kSectorBytes) ? usb::error::kNone : usb::error::kGeneralFailure;
    }
    if (in && setup.request == kErase) {
        if (requested < 1) {
            return usb::error::kStall;
        }
        data[0] = m_statusStuck || m_busyPolls > 0 ? 1 : 0;
        if (m_busyPolls > 0) {
            --m_busyPolls;
        }
        length = 1;
        return usb::error::kNone;
    }
    if (!in && setup.request == kWritePage) {
        // Only whole pages are taken; a shorter or longer one stalls and leaves the image
        // unchanged.
        if (setup.index >= kFlashBytes / kPageBytes || requested != kPageBytes) {
            return usb::error::kStall;
        }
        const std::size_t offset = static_cast<std::size_t>(setup.index) * kPageBytes;
        std::uint8_t* page = erasedFlash().data() + offset;
        for (std::size_t i = 0; i < kPageBytes; ++i) {
            // Programming can clear bits but not set them: 0x3C written over 0xF0 leaves 0x30.
            // Only an erased byte, 0xFF, takes the data as it is.
            page[i] &= data[i];
        }
        if (!store(offset, kPageBytes)) {
            return usb::error::kGeneralFailure;
        }
        ++m_pagesWritten;
        length = kPageBytes;
        return usb::error::kNone;
    }
    // Also reached by an erase request to the device whose value is not 1.
    return usb::error::kStall;
}

} // namespace lumetra::simulators
