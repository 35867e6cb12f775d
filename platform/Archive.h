#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::platform {

// Raised by every Archive operation that cannot complete. A loading archive never allocates more
// than the bytes left in its source can fill, so a corrupt or truncated file ends in one of these,
// never in a crash or a huge allocation.
class ArchiveException : public std::runtime_error {
public:
    enum class Cause {
        EndOfFile, // fewer bytes left than the value needs
        ReadOnly,  // a write on a loading archive
        WriteOnly, // a read on a storing archive
        BadFormat, // a value that cannot be what was written (length beyond the end, bad size)
        FileError, // the file cannot be opened, read, written or closed
    };

    ArchiveException(Cause cause, const std::string& message)
        : std::runtime_error(message), m_cause(cause) {}

    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// A little-endian binary archive with the byte layout of the image, settings and M2 files: int32,
// float, double, one-byte bools and flags, and the tagged string whose length grows in tiers.
// Loading and storing go through a 4,096-byte buffer; bulk arrays bypass it. An archive either
// loads or stores, never both.
class Archive {
public:
    enum class Mode { Loading, Storing };

    static constexpr std::size_t kBufferSize = 4096;

    // Files. openForLoading fails with FileError when the file cannot be read; openForStoring
    // creates or truncates the file.
    static Archive openForLoading(const std::filesystem::path& path);
    static Archive openForStoring(const std::filesystem::path& path);
    // Memory: loading from a copy of the given bytes, or storing into memory (see bytes()).
    static Archive loadingFrom(std::span<const std::uint8_t> bytes);
    static Archive storingToMemory();

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    // Flushes a storing archive that was not closed; errors are lost then, so callers that care
    // call close().
    ~Archive();

    bool isLoading() const { return m_mode == Mode::Loading; }
    bool isStoring() const { return m_mode == Mode::Storing; }

    // Bytes not yet read from a loading archive.
    std::uint64_t remaining() const;
    // Bytes read or written so far.
    std::uint64_t position() const { return m_position; }

    // Writes out the buffer of a storing archive and closes its file; FileError when the data did
    // not reach the file. A closed archive accepts no further operation.
    void close();
    // The bytes a memory archive has stored so far.
    const std::vector<std::uint8_t>& bytes();

    // Storing.
    void writeBytes(const void* data, std::size_t size);
    void writeUInt8(std::uint8_t value) { writeBytes(&value, 1); }
    void writeUInt16(std::uint16_t value);
    void writeUInt32(std::uint32_t value);
    void writeUInt64(std::uint64_t value);
    void writeInt16(std::int16_t value) { writeUInt16(static_cast<std::uint16_t>(value)); }
    void writeInt32(std::int32_t value) { writeUInt32(static_cast<std::uint32_t>(value)); }
    void writeInt64(std::int64_t value) { writeUInt64(static_cast<std::uint64_t>(value)); }
    void writeFloat(float value);
    void writeDouble(double value);
    void writeBool(bool value) { writeUInt8(value ? 1 : 0); }
    void writeInt32Array(std::span<const std::int32_t> values);
    // The tagged 16-bit string: FF FE FF, the length in code units in its tier, then UTF-16LE.
    void writeString(std::string_view utf8);

    // Loading.
    void readBytes(void* data, std::size_t size);
    std::uint8_t readUInt8();
    std::uint16_t readUInt16();
    std::uint32_t readUInt32();
    std::uint64_t readUInt64();
    std::int16_t readInt16() { return static_cast<std::int16_t>(readUInt16()); }
    std::int32_t readInt32() { return static_cast<std::int32_t>(readUInt32()); }
    std::int64_t readInt64() { return static_cast<std::int64_t>(readUInt64()); }
    float readFloat();
    double readDouble();
    // Any non-zero byte is true.
    bool readBool() { return readUInt8() != 0; }
    void readInt32Array(std::span<std::int32_t> values);
    // Either string form: tagged 16-bit or untagged 8-bit (Windows-1252); returned as UTF-8.
    std::string readString();

    // The MFC-style shorthand used by the Serialize functions.
    Archive& operator<<(std::uint8_t v) { return writeUInt8(v), *this; }
    Archive& operator<<(std::uint16_t v) { return writeUInt16(v), *this; }
    Archive& operator<<(std::uint32_t v) { return writeUInt32(v), *this; }
    Archive& operator<<(std::uint64_t v) { return writeUInt64(v), *this; }
    Archive& operator<<(std::int16_t v) { return writeInt16(v), *this; }
    Archive& operator<<(std::int32_t v) { return writeInt32(v), *this; }
    Archive& operator<<(std::int64_t v) { return writeInt64(v), *this; }
    Archive& operator<<(float v) { return writeFloat(v), *this; }
    Archive& operator<<(double v) { return writeDouble(v), *this; }
    Archive& operator<<(bool v) { return writeBool(v), *this; }
    Archive& operator<<(const std::string& v) { return writeString(v), *this; }
    Archive& operator>>(std::uint8_t& v) { return v = readUInt8(), *this; }
    Archive& operator>>(std::uint16_t& v) { return v = readUInt16(), *this; }
    Archive& operator>>(std::uint32_t& v) { return v = readUInt32(), *this; }
    Archive& operator>>(std::uint64_t& v) { return v = readUInt64(), *this; }
    Archive& operator>>(std::int16_t& v) { return v = readInt16(), *this; }
    Archive& operator>>(std::int32_t& v) { return v = readInt32(), *this; }
    Archive& operator>>(std::int64_t& v) { return v = readInt64(), *this; }
    Archive& operator>>(float& v) { return v = readFloat(), *this; }
    Archive& operator>>(double& v) { return v = readDouble(), *this; }
    Archive& operator>>(bool& v) { return v = readBool(), *this; }
    Archive& operator>>(std::string& v) { return v = readString(), *this; }

    class Source;
    class Sink;

private:
    Archive(Mode mode, std::unique_ptr<Source> source, std::unique_ptr<Sink> sink);

    void requireLoading() const;
    void requireStoring() const;
    void refill();
    void flushBuffer();
    void ensureAvailable(std::uint64_t size, const char* what) const;

    Mode m_mode;
    std::unique_ptr<Source> m_source;
    std::unique_ptr<Sink> m_sink;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_bufferPos = 0; // next byte to read, or bytes buffered for writing
    std::size_t m_bufferEnd = 0; // loading: valid bytes in the buffer
    std::uint64_t m_position = 0;
    bool m_closed = false;
};

// UTF-8 <-> UTF-16 as the archive strings need them; malformed input becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
// The 8-bit strings of old files are in the Windows-1252 code page.
std::string windows1252ToUtf8(std::string_view text);

} // namespace lumetra::platform
