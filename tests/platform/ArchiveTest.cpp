/*
 * Checks the byte format that Archive writes and reads, through memory and through a file. The
 * memory tests compare stored bytes with hand-written ones, or feed hand-written bytes to a
 * loading archive, so a mistake shared by writer and reader still shows. Failures are told apart
 * by the cause that ArchiveException carries, which causeOf extracts. The file tests share a
 * fixture that owns one temporary path and removes it afterwards. The last test covers the UTF-8
 * and UTF-16 conversions on malformed text.
 */
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes storedString(const std::string& text) {
    Archive archive = Archive::storingToMemory();
    archive.writeString(text);
    return archive.bytes();
}

// ADD_FAILURE marks the test failed without stopping it, so the FileError returned afterwards is
// only a filler: a caller that expects FileError still fails when nothing was thrown. Exceptions
// of other types pass through to the test framework.
ArchiveException::Cause causeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ArchiveException& e) {
        return e.cause();
    }
    ADD_FAILURE() << "no ArchiveException";
    return ArchiveException::Cause::FileError;
}

} // namespace

TEST(Archive, PrimitivesAreLittleEndian) {
    Archive archive = Archive::storingToMemory();
    // The operand's type selects the width, hence the braced types: 4 + 4 + 8 + 1 + 1 + 2 = 20
    // bytes, with no padding or type tags between them.
    archive << std::int32_t{-2} << 1.5f << -2.0 << true << false << std::uint16_t{0x1234};
    const Bytes expected = {0xFE, 0xFF, 0xFF, 0xFF,                         // int32 -2
                            0x00, 0x00, 0xC0, 0x3F,                         // 1.5f
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, // -2.0
                            0x01, 0x00,                                     // bools
                            0x34, 0x12};
    EXPECT_EQ(archive.bytes(), expected);
}

TEST(Archive, ReadsBackWhatItWrote) {
    Archive out = Archive::storingToMemory();
    // 1e300 lies beyond the range of float, so a double narrowed on its way would not come back
    // equal.
    out << std::int32_t{std::numeric_limits<std::int32_t>::min()} << std::uint64_t{1} << 1e300
        << std::numeric_limits<float>::infinity() << std::string("Grüße 😀");
    Archive in = Archive::loadingFrom(out.bytes());
    EXPECT_EQ(in.readInt32(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(in.readUInt64(), 1u);
    EXPECT_EQ(in.readDouble(), 1e300);
    EXPECT_TRUE(std::isinf(in.readFloat()));
    EXPECT_EQ(in.readString(), "Grüße 😀");
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(Archive, AnyNonZeroByteIsTrue) {
    const Bytes bytes = {0x00, 0x01, 0x7F, 0xFF};
    Archive in = Archive::loadingFrom(bytes);
    EXPECT_FALSE(in.readBool());
    EXPECT_TRUE(in.readBool());
    EXPECT_TRUE(in.readBool());
    EXPECT_TRUE(in.readBool());
}

TEST(Archive, StringLengthTiers) {
    struct Case {
        std::size_t length;
        Bytes prefix;
    };
    // The lengths sit on both sides of each tier limit. After the marker FF FE FF, one byte holds
    // up to 254, because FF announces a 16-bit length. That holds up to 65533, because FFFF
    // announces a 32-bit one and 65534 (FFFE) also moves up. 70000 is 0x00011170, stored as 70 11
    // 01 00.
    const Case cases[] = {
        {0, {0xFF, 0xFE, 0xFF, 0x00}},
        {254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {300, {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}},
        {65533, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'a');
        const Bytes bytes = storedString(text);
        // Each 'a' takes two bytes, so length 300 gives 6 + 600 = 606. A wrong size must stop
        // here, since the next lines index by the prefix size.
        ASSERT_EQ(bytes.size(), c.prefix.size() + 2 * c.length);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix);
        if (c.length > 0) {
            EXPECT_EQ(bytes[c.prefix.size()], 'a');
            EXPECT_EQ(bytes[c.prefix.size() + 1], 0);
        }
        Archive in = Archive::loadingFrom(bytes);
        EXPECT_EQ(in.readString(), text);
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(Archive, StringLengthCountsUtf16CodeUnits) {
    // U+00E9 is one code unit, U+1F600 two (a surrogate pair).
    const Bytes bytes = storedString("é😀");
    const Bytes expected = {0xFF, 0xFE, 0xFF, 0x03, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_EQ(bytes, expected);
}

TEST(Archive, ReadsEightBitStringsInEveryTier) {
    struct Case {
        Bytes bytes;
        std::string expected;
    };
    // Without the FF FE FF marker the length counts single bytes. It starts as one byte, and a
    // field of all ones passes on to the next width: 8, 16, 32, then 64 bits. The last case goes
    // through the same steps after the marker, with two bytes per character.
    const Case cases[] = {
        {{0x00}, ""},
        {{0x03, 'A', 0xE9, 0x80}, "A\xC3\xA9\xE2\x82\xAC"}, // Windows-1252 é and €
        {{0xFF, 0x02, 0x00, 'h', 'i'}, "hi"},
        {{0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 'x'}, "x"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 'y'}, "y"},
        // 16-bit marker followed by a 64-bit length.
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0x01, 0,    0,    0,    0,    0,    0,    0,    'z',  0},
         "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Archive in = Archive::loadingFrom(c.bytes);
        EXPECT_EQ(in.readString(), c.expected);
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(Archive, RefusesStringLengthsBeyondTheData) {
    // In turn: five bytes announced and two present; two code units, thus four bytes, announced
    // and two present; 0x7FFFFFFF bytes with none present; and a 64-bit length of all ones, which
    // would overflow if doubled into a byte count. The length itself is complete in each case, so
    // the cause is BadFormat, not EndOfFile.
    const Bytes cases[] = {
        {0x05, 'a', 'b'},
        {0xFF, 0xFE, 0xFF, 0x02, 'a', 0},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
         0xFF, 0xFF, 0xFF},
    };
    for (const Bytes& bytes : cases) {
        Archive in = Archive::loadingFrom(bytes);
        EXPECT_EQ(causeOf([&] { in.readString(); }), ArchiveException::Cause::BadFormat);
    }
}

TEST(Archive, ReadingPastTheEndRaisesEndOfFile) {
    const Bytes bytes = {1, 2, 3};
    Archive in = Archive::loadingFrom(bytes);
    EXPECT_EQ(causeOf([&] { in.readInt32(); }), ArchiveException::Cause::EndOfFile);
    // A refused read consumes nothing.
    EXPECT_EQ(in.remaining(), 3u);
    // Asks for 4 MiB with three bytes left, so the bulk read has to check the remaining size as
    // the single read does.
    std::vector<std::int32_t> huge(1 << 20);
    EXPECT_EQ(causeOf([&] { in.readInt32Array(huge); }), ArchiveException::Cause::EndOfFile);
    // A truncated string tier is an end of file too.
    const Bytes cut = {0xFF, 0xFE};
    Archive shortString = Archive::loadingFrom(cut);
    EXPECT_EQ(causeOf([&] { shortString.readString(); }), ArchiveException::Cause::EndOfFile);
}

TEST(Archive, WrongDirectionIsRefused) {
    Archive out = Archive::storingToMemory();
    EXPECT_EQ(causeOf([&] { out.readInt32(); }), ArchiveException::Cause::WriteOnly);
    Archive in = Archive::loadingFrom(Bytes{0, 0, 0, 0});
    EXPECT_EQ(causeOf([&] { in.writeInt32(1); }), ArchiveException::Cause::ReadOnly);
}

// The process id in the name keeps test programs running at the same time off each other's file.
// Removing a path that does not exist is no error, which the test that never creates the file
// relies on.
class ArchiveFile : public ::testing::Test {
protected:
    std::filesystem::path m_path = std::filesystem::temp_directory_path() /
                                   ("lumetra-archive-" + std::to_string(::getpid()) + ".bin");
    void TearDown() override { std::filesystem::remove(m_path); }
};

TEST_F(ArchiveFile, RoundTripAcrossTheBufferBoundary) {
    // Values straddle the 4,096-byte buffer and a bulk array bypasses it.
    std::vector<std::int32_t> bulk(5000);
    for (std::size_t i = 0; i < bulk.size(); ++i) {
        // The arithmetic is unsigned and wraps for i below 43; the cast turns it back into
        // negative values, -300 for i = 0, so the array holds both signs.
        bulk[i] = static_cast<std::int32_t>(i * 7 - 300);
    }
    {
        Archive out = Archive::openForStoring(m_path);
        // Each round writes five bytes. 819 rounds fill 4,095, so the next int32 has one byte
        // before the 4,096 boundary and three after it.
        for (int i = 0; i < 1500; ++i) {
            out.writeInt32(i);
            out.writeUInt8(static_cast<std::uint8_t>(i));
        }
        out.writeInt32Array(bulk);
        out.writeString(std::string(3000, 'q'));
        out.writeDouble(3.25);
        // Closed before the size is taken, so that buffered bytes are in the file by then.
        out.close();
    }
    // The array is stored without a count, 4 bytes per element, so the reader must know its size.
    // The 6 is the prefix of a 3,000-character string: the marker, FF and a 16-bit length.
    EXPECT_EQ(std::filesystem::file_size(m_path), 1500u * 5 + 5000 * 4 + 6 + 6000 + 8);
    Archive in = Archive::openForLoading(m_path);
    for (int i = 0; i < 1500; ++i) {
        ASSERT_EQ(in.readInt32(), i);
        ASSERT_EQ(in.readUInt8(), static_cast<std::uint8_t>(i));
    }
    std::vector<std::int32_t> back(bulk.size());
    in.readInt32Array(back);
    EXPECT_EQ(back, bulk);
    EXPECT_EQ(in.readString(), std::string(3000, 'q'));
    EXPECT_EQ(in.readDouble(), 3.25);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST_F(ArchiveFile, MissingFileAndFolderAreFileErrors) {
    EXPECT_EQ(causeOf([&] { Archive::openForLoading(m_path); }),
              ArchiveException::Cause::FileError);
    // A folder exists and POSIX can even open one for reading, yet it must be refused like a
    // missing file.
    EXPECT_EQ(causeOf([&] { Archive::openForLoading(std::filesystem::temp_directory_path()); }),
              ArchiveException::Cause::FileError);
    EXPECT_EQ(causeOf([&] { Archive::openForStoring(m_path / "no" / "such"); }),
              ArchiveException::Cause::FileError);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    using lumetra::platform::utf16ToUtf8;
    using lumetra::platform::utf8ToUtf16;
    // The literal is split because a hex escape takes every hex digit that follows, and 'b' is
    // one.
    EXPECT_EQ(utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8ToUtf16("\xC3"), u"\uFFFD");         // cut sequence
    // One replacement character stands for the whole malformed sequence, not one for each of its
    // bytes.
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD");     // overlong
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD"); // encoded surrogate
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
}
