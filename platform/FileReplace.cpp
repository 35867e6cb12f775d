/*
 * Builds the whole output in a memory archive, then takes it to disk in a fixed order: create a
 * temporary file, write, fsync, close, rename. The target is touched only by the rename, so an
 * earlier failure leaves it unchanged. Failed system calls surface as ArchiveException naming the
 * target, not the temporary file.
 */
#include "platform/FileReplace.h"

#include "platform/Archive.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace lumetra::platform {

namespace {

std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = path;
    // The pid separates processes and the counter separates calls within one: process 812 first
    // storing a.lmt uses a.lmt.812-0.tmp.
    temp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    return temp;
}

[[noreturn]] void fail(const std::filesystem::path& path, int error) {
    throw ArchiveException(ArchiveException::Cause::FileError,
                           "cannot write " + path.string() + ": " + std::strerror(error));
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size,
              const std::filesystem::path& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path, errno);
        }
        // A write may take fewer bytes than asked: with 10 left and 4 taken, the loop continues
        // with the remaining 6.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

void storeReplacing(const std::filesystem::path& path, const std::function<void(Archive&)>& write) {
    Archive archive = Archive::storingToMemory();
    // Runs before any file is created, so an exception from the callback leaves nothing to remove.
    write(archive);
    const std::vector<std::uint8_t>& bytes = archive.bytes();

    const std::filesystem::path temp = temporaryBeside(path);
    // O_EXCL: never write through a name that something else put there.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail(path, errno);
    }
    try {
        writeAll(fd, bytes.data(), bytes.size(), path);
        if (::fsync(fd) != 0) {
            fail(path, errno);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        // Saved first because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        fail(path, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(path, error);
    }
}

void DeleteFileQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace lumetra::platform
