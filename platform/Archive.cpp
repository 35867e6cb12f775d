/*
 * Reads and writes a binary stream through one buffer, with a file or memory behind it, and
 * converts the text stored in it. The typed readers and writers go through readBytes and
 * writeBytes, which check the mode, move bytes between caller and buffer, and advance m_position.
 * Loading relies on a size fixed at opening, so lengths found in the data are checked before
 * memory is reserved for them. Storing needs close() to push out the last buffered bytes and to
 * report a failure; the destructor also closes, but silently. The text functions at the end work
 * on their own and put U+FFFD in place of malformed input.
 */
#include "platform/Archive.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/stat.h>

namespace lumetra::platform {

static_assert(std::endian::native == std::endian::little,
              "the archive copies multi-byte values in host order");

// Where a loading archive's bytes come from. size() is fixed when the source opens, so every
// length read from the data can be checked against what is really there.
class Archive::Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to `size` bytes; returns how many were read (0 at the end).
    virtual std::size_t read(void* data, std::size_t size) = 0;
};

// Where a storing archive's bytes go. write() takes the whole block or throws, and memory() is
// null unless the bytes are kept in memory.
class Archive::Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const void* data, std::size_t size) = 0;
    virtual void close() = 0;
    virtual const std::vector<std::uint8_t>* memory() const { return nullptr; }
};

namespace {

// The error number is passed by value, so it is taken before the string work here could change
// errno.
std::string describe(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

class FileSource final : public Archive::Source {
public:
    explicit FileSource(const std::filesystem::path& path) : m_path(path) {
        m_file = std::fopen(path.c_str(), "rb");
        if (!m_file) {
            throw ArchiveException(ArchiveException::Cause::FileError,
                                   "cannot open " + describe(path, errno));
        }
        // fstat looks at the file already open, so the check and the size belong to the very file
        // that will be read. A pipe or device has no usable size, and remaining() depends on one.
        struct stat info {};
        if (fstat(fileno(m_file), &info) != 0 || !S_ISREG(info.st_mode)) {
            // A constructor that throws gets no destructor call, so the file is closed by hand.
            std::fclose(m_file);
            throw ArchiveException(ArchiveException::Cause::FileError,
                                   "not a regular file: " + path.string());
        }
        // The archive has its own buffer; a second one in stdio would only copy the bytes twice.
        std::setvbuf(m_file, nullptr, _IONBF, 0);
        m_size = static_cast<std::uint64_t>(info.st_size);
    }
    ~FileSource() override { std::fclose(m_file); }

    std::uint64_t size() const override { return m_size; }
    std::size_t read(void* data, std::size_t size) override {
        std::size_t got = std::fread(data, 1, size, m_file);
        // A short read alone is the normal end of the file; only the stream's error flag makes it
        // a failure.
        if (got < size && std::ferror(m_file)) {
            throw ArchiveException(ArchiveException::Cause::FileError,
                                   "cannot read " + describe(m_path, errno));
        }
        return got;
    }

private:
    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
    std::uint64_t m_size = 0;
};

// Keeps its own copy, so the caller's bytes may go away after the archive is opened.
class MemorySource final : public Archive::Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes.begin(), bytes.end()) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    std::size_t read(void* data, std::size_t size) override {
        // Cut to what is left, which makes the result 0 once everything has been read.
        std::size_t n = std::min(size, m_bytes.size() - m_pos);
        std::memcpy(data, m_bytes.data() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

class FileSink final : public Archive::Sink {
public:
    explicit FileSink(const std::filesystem::path& path) : m_path(path) {
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file) {
            throw ArchiveException(ArchiveException::Cause::FileError,
                                   "cannot create " + describe(path, errno));
        }
        // Without stdio buffering a failed write shows up in write() rather than at some later
        // call.
        std::setvbuf(m_file, nullptr, _IONBF, 0);
    }
    ~FileSink() override {
        // Still open only when close() was not reached; an error of this fclose goes unreported.
        if (m_file) {
            std::fclose(m_file);
        }
    }
    void write(const void* data, std::size_t size) override {
        if (std::fwrite(data, 1, size, m_file) != size) {
            throw ArchiveException(ArchiveException::Cause::FileError,
                                   "cannot write " + describe(m_path, errno));
        }
    }
    void close() override {
        // The pointer is cleared before fclose, because the stream is gone even when fclose fails
        // and the destructor must not close it again.
        std::FILE* file = std::exchange(m_file, nullptr);
        if (file && std::fclose(file) != 0) {
            throw ArchiveException(ArchiveException::Cause::FileError,
                                   "cannot write " + describe(m_path, errno));
        }
    }

private:
    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
};

// Collects the bytes in a vector that stays readable after close().
class MemorySink final : public Archive::Sink {
public:
    void write(const void* data, std::size_t size) override {
        auto p = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void close() override {}
    const std::vector<std::uint8_t>* memory() const override { return &m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace

// The four factories below pass either a source or a sink, and the null one tells the other
// methods the direction.
Archive::Archive(Mode mode, std::unique_ptr<Source> source, std::unique_ptr<Sink> sink)
    : m_mode(mode), m_source(std::move(source)), m_sink(std::move(sink)), m_buffer(kBufferSize) {}

Archive Archive::openForLoading(const std::filesystem::path& path) {
    return Archive(Mode::Loading, std::make_unique<FileSource>(path), nullptr);
}

Archive Archive::openForStoring(const std::filesystem::path& path) {
    return Archive(Mode::Storing, nullptr, std::make_unique<FileSink>(path));
}

Archive Archive::loadingFrom(std::span<const std::uint8_t> bytes) {
    return Archive(Mode::Loading, std::make_unique<MemorySource>(bytes), nullptr);
}

Archive Archive::storingToMemory() {
    return Archive(Mode::Storing, nullptr, std::make_unique<MemorySink>());
}

// Defaulted here rather than in the class because unique_ptr needs the complete Source and Sink to
// delete them. The moved-from archive has a null sink, so its destructor writes nothing.
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

// An exception must not leave a destructor, so a failed last write is swallowed here. Call close()
// yourself where the outcome matters.
Archive::~Archive() {
    if (m_sink && !m_closed) {
        try {
            close();
        } catch (const ArchiveException&) {
        }
    }
}

// Counts from m_position, the bytes handed to the caller, so bytes waiting in the buffer still
// count as remaining. The min keeps the unsigned subtraction from wrapping. A storing archive
// gives 0.
std::uint64_t Archive::remaining() const {
    if (!m_source) {
        return 0;
    }
    return m_source->size() - std::min(m_source->size(), m_position);
}

void Archive::close() {
    if (m_closed) {
        return;
    }
    // Set before the flush, so that a close that throws is not tried again by the destructor or by
    // a second call.
    m_closed = true;
    if (m_sink) {
        flushBuffer();
        m_sink->close();
    }
}

// Flushes first so that the vector holds everything written so far; after close() that has already
// happened. The reference points into the archive's sink, and later writes may change the vector.
const std::vector<std::uint8_t>& Archive::bytes() {
    const std::vector<std::uint8_t>* memory = m_sink ? m_sink->memory() : nullptr;
    if (!memory) {
        throw ArchiveException(ArchiveException::Cause::WriteOnly,
                               "the archive does not store into memory");
    }
    if (!m_closed) {
        flushBuffer();
    }
    return *memory;
}

// The mode is tested before the closed state, so reading a closed storing archive reports the
// wrong mode.
void Archive::requireLoading() const {
    if (m_mode != Mode::Loading) {
        throw ArchiveException(ArchiveException::Cause::WriteOnly,
                               "the archive is storing and cannot be read");
    }
    if (m_closed) {
        throw ArchiveException(ArchiveException::Cause::FileError, "the archive is closed");
    }
}

void Archive::requireStoring() const {
    if (m_mode != Mode::Storing) {
        throw ArchiveException(ArchiveException::Cause::ReadOnly,
                               "the archive is loading and cannot be written");
    }
    if (m_closed) {
        throw ArchiveException(ArchiveException::Cause::FileError, "the archive is closed");
    }
}

// Compares against the size known at opening, before anything is read, so a request that is too
// long consumes nothing. `what` only names the item in the message.
void Archive::ensureAvailable(std::uint64_t size, const char* what) const {
    if (size > remaining()) {
        throw ArchiveException(ArchiveException::Cause::EndOfFile,
                               std::string("unexpected end of file reading ") + what + " at byte " +
                                   std::to_string(m_position));
    }
}

void Archive::flushBuffer() {
    if (m_bufferPos > 0) {
        // The buffer is marked empty before the write, so bytes whose write threw are not sent a
        // second time.
        std::size_t n = std::exchange(m_bufferPos, 0);
        m_sink->write(m_buffer.data(), n);
    }
}

// Call it only when the buffer is used up, as it overwrites the contents. An m_bufferEnd of 0
// afterwards means the end of the source.
void Archive::refill() {
    m_bufferPos = 0;
    m_bufferEnd = m_source->read(m_buffer.data(), m_buffer.size());
}

// Small pieces gather in the buffer, and a block at least as large as the buffer goes straight to
// the sink.
void Archive::writeBytes(const void* data, std::size_t size) {
    requireStoring();
    const std::size_t total = size;
    auto p = static_cast<const std::uint8_t*>(data);
    if (size >= kBufferSize) {
        // What was buffered earlier must reach the sink before the block, or the bytes would be
        // out of order.
        flushBuffer();
        m_sink->write(p, size);
    } else {
        while (size > 0) {
            if (m_bufferPos == m_buffer.size()) {
                flushBuffer();
            }
            // Fills the room that is left and goes round again for the rest: 250 bytes meeting 100
            // free ones are copied as 100, then, after a flush, as 150.
            std::size_t n = std::min(size, m_buffer.size() - m_bufferPos);
            std::memcpy(m_buffer.data() + m_bufferPos, p, n);
            m_bufferPos += n;
            p += n;
            size -= n;
        }
    }
    m_position += total;
}

// Delivers exactly `size` bytes or throws. The loop drains the buffer first and then refills it or
// reads past it.
void Archive::readBytes(void* data, std::size_t size) {
    requireLoading();
    ensureAvailable(size, "data");
    auto p = static_cast<std::uint8_t*>(data);
    std::size_t left = size;
    while (left > 0) {
        if (m_bufferPos == m_bufferEnd) {
            // The buffer is empty here, so a large remainder can go straight into the caller's
            // memory without breaking the order.
            if (left >= kBufferSize) {
                std::size_t got = m_source->read(p, left);
                if (got == 0) {
                    break;
                }
                p += got;
                left -= got;
                continue;
            }
            refill();
            if (m_bufferEnd == 0) {
                break;
            }
        }
        std::size_t n = std::min(left, m_bufferEnd - m_bufferPos);
        std::memcpy(p, m_buffer.data() + m_bufferPos, n);
        m_bufferPos += n;
        p += n;
        left -= n;
    }
    // Counts what was really delivered, even when the read is about to fail.
    m_position += size - left;
    if (left > 0) {
        // The file shrank after it was opened.
        throw ArchiveException(ArchiveException::Cause::EndOfFile, "unexpected end of file");
    }
}

// This and the writers below store the value's bytes as they lie in memory, lowest byte first:
// 0x1234 becomes 34 12.
void Archive::writeUInt16(std::uint16_t value) {
    writeBytes(&value, sizeof value);
}
void Archive::writeUInt32(std::uint32_t value) {
    writeBytes(&value, sizeof value);
}
void Archive::writeUInt64(std::uint64_t value) {
    writeBytes(&value, sizeof value);
}
void Archive::writeFloat(float value) {
    writeBytes(&value, sizeof value);
}
void Archive::writeDouble(double value) {
    writeBytes(&value, sizeof value);
}

// Writes no element count; the reader must know the length from elsewhere and pass a span of that
// size.
void Archive::writeInt32Array(std::span<const std::int32_t> values) {
    writeBytes(values.data(), values.size_bytes());
}

template <typename T>
static T readValue(Archive& archive) {
    // Left uninitialised because readBytes either fills it completely or throws.
    T value;
    archive.readBytes(&value, sizeof value);
    return value;
}

std::uint8_t Archive::readUInt8() {
    return readValue<std::uint8_t>(*this);
}
std::uint16_t Archive::readUInt16() {
    return readValue<std::uint16_t>(*this);
}
std::uint32_t Archive::readUInt32() {
    return readValue<std::uint32_t>(*this);
}
std::uint64_t Archive::readUInt64() {
    return readValue<std::uint64_t>(*this);
}
float Archive::readFloat() {
    return readValue<float>(*this);
}
double Archive::readDouble() {
    return readValue<double>(*this);
}

void Archive::readInt32Array(std::span<std::int32_t> values) {
    requireLoading();
    // Checked here as well so that the error speaks of an array rather than of plain data.
    ensureAvailable(values.size_bytes(), "an array");
    readBytes(values.data(), values.size_bytes());
}

// Stores a marker for 16-bit text, a length in UTF-16 units and then the units. "µm" becomes FF FE
// FF 02 B5 00 6D 00.
void Archive::writeString(std::string_view utf8) {
    std::u16string units = utf8ToUtf16(utf8);
    std::uint64_t length = units.size();
    writeUInt8(0xFF);
    writeUInt16(0xFFFE);
    // The length takes the smallest form that fits, and the top values of each size are kept as
    // escapes to the next. A length of 300 is FF 2C 01. 0xFFFE already takes the 32-bit form,
    // because as a 16-bit value it is the wide-text marker.
    if (length < 0xFF) {
        writeUInt8(static_cast<std::uint8_t>(length));
    } else if (length < 0xFFFE) {
        writeUInt8(0xFF);
        writeUInt16(static_cast<std::uint16_t>(length));
    } else if (length < 0xFFFFFFFFu) {
        writeUInt8(0xFF);
        writeUInt16(0xFFFF);
        writeUInt32(static_cast<std::uint32_t>(length));
    } else {
        writeUInt8(0xFF);
        writeUInt16(0xFFFF);
        writeUInt32(0xFFFFFFFFu);
        writeUInt64(length);
    }
    writeBytes(units.data(), units.size() * sizeof(char16_t));
}

// Reads both forms: wide text behind the marker and single-byte text without it. The result is
// UTF-8 in either case.
std::string Archive::readString() {
    requireLoading();
    bool wide = false;
    std::uint64_t length = readUInt8();
    if (length == 0xFF) {
        length = readUInt16();
        // The marker is followed by a fresh length that starts again at one byte; any other value
        // is the 16-bit length itself or the escape tested below.
        if (length == 0xFFFE) {
            wide = true;
            length = readUInt8();
            if (length == 0xFF) {
                length = readUInt16();
            }
        }
        if (length == 0xFFFF) {
            length = readUInt32();
            if (length == 0xFFFFFFFFu) {
                length = readUInt64();
            }
        }
    }
    std::uint64_t unit = wide ? 2 : 1;
    // Checked before the string is allocated, so a corrupt length cannot ask for a huge block.
    // Dividing avoids the overflow that length * unit could have: with 15 bytes left, at most 7
    // wide units pass.
    if (length > remaining() / unit) {
        throw ArchiveException(ArchiveException::Cause::BadFormat,
                               "string of " + std::to_string(length) +
                                   " characters runs past the end of the file at byte " +
                                   std::to_string(m_position));
    }
    if (wide) {
        std::u16string units(static_cast<std::size_t>(length), u'\0');
        readBytes(units.data(), units.size() * sizeof(char16_t));
        return utf16ToUtf8(units);
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    readBytes(text.data(), text.size());
    // Text without the marker is taken as Windows-1252.
    return windows1252ToUtf8(text);
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF, which the callers ensure. Each following byte carries six
// bits: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

// Decodes one character per round and never gives up: a bad sequence yields U+FFFD and decoding
// goes on behind it.
std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        // Stays in force for a first byte that no branch accepts, such as a stray continuation
        // byte.
        char32_t c = kReplacement;
        std::size_t extra = 0;
        // The smallest code point that needs this many bytes; a lower result means an overlong
        // encoding.
        char32_t minimum = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
            minimum = 0x10000;
        }
        ++i;
        if (b >= 0x80 && extra == 0) {
            c = kReplacement;
        }
        std::size_t taken = 0;
        // Stops at the first byte that is not a continuation and leaves it for the next round, so
        // C3 41 gives U+FFFD and then "A".
        while (taken < extra && i < utf8.size() &&
               (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
            ++i;
            ++taken;
        }
        // Rejects cut-off and overlong sequences, values past Unicode's end and encoded
        // surrogates. C0 80 decodes to 0, below the minimum 0x80, and is replaced.
        if (taken < extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = kReplacement;
        }
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D and
        // DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A high surrogate counts only with a low one right behind it, and both are consumed: D83D
        // DE00 gives U+1F600. A surrogate on its own becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string windows1252ToUtf8(std::string_view text) {
    // 0x80..0x9F differ from Latin-1; 0 marks the five unassigned bytes.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        char32_t c = b;
        // Outside this range the byte value is the code point, so B5 becomes U+00B5. Inside it the
        // table decides: 80 gives U+20AC, and 81, which is unassigned, gives U+FFFD.
        if (b >= 0x80 && b < 0xA0) {
            c = kHigh[b - 0x80] ? kHigh[b - 0x80] : kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace lumetra::platform
