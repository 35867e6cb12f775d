// Damaged image files: every cut and many bit flips must end in an ArchiveException, with the
// target still valid and no allocation larger than the file could fill.

#include "camera/CImageBuffer.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;
using Bytes = std::vector<std::uint8_t>;

namespace {
std::atomic<std::size_t> g_largestAllocation{0};
}

// The replacements pair malloc with free; the compiler only sees new meeting free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Records the largest single allocation of the program, so that a test can see a length taken
// from a file being allocated before it was checked.
void* operator new(std::size_t size) {
    std::size_t seen = g_largestAllocation.load();
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr std::size_t kAllocationLimit = 64 * 1024;

void expectValid(const CImageRecord& r) {
    EXPECT_EQ(r.m_pixelCount, r.m_width * r.m_height);
    EXPECT_EQ(r.m_pixels.size(), static_cast<std::size_t>(r.m_pixelCount));
}

Bytes sampleFile() {
    CImageBuffer buffer(2);
    CImageRecord r;
    r.Resize(3, 2);
    r.m_pixels = {1, 2, 3, 4, 5, 6};
    r.m_serialNumber = "123456";
    buffer.Add(r);
    r.m_serialNumber = "ABC";
    buffer.Add(r);
    Archive archive = Archive::storingToMemory();
    buffer.Serialize(archive);
    return archive.bytes();
}

// Loads the bytes as an image file; true when accepted. Anything but an ArchiveException fails.
bool loadFile(const Bytes& bytes, CImageBuffer& buffer) {
    Archive in = Archive::loadingFrom(bytes);
    g_largestAllocation = 0;
    try {
        buffer.Serialize(in);
        return true;
    } catch (const ArchiveException& e) {
        EXPECT_NE(std::string(e.what()), "");
        return false;
    }
}

void expectUsable(CImageBuffer& buffer) {
    EXPECT_LE(buffer.GetCount(), buffer.GetCapacity());
    for (const CImageRecord& r : buffer.m_records) {
        expectValid(r);
    }
    CImageRecord probe;
    probe.Resize(1, 1);
    buffer.Add(probe);
}

} // namespace

TEST(ImageFileCorruption, TheSampleLoads) {
    CImageBuffer buffer;
    ASSERT_TRUE(loadFile(sampleFile(), buffer));
    EXPECT_EQ(buffer.GetCount(), 2);
    EXPECT_EQ(buffer[1].m_serialNumber, "ABC");
}

TEST(ImageFileCorruption, EveryCutIsRefused) {
    const Bytes file = sampleFile();
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        CImageBuffer buffer(4);
        EXPECT_FALSE(loadFile(Bytes(file.begin(), file.begin() + cut), buffer));
        EXPECT_LT(g_largestAllocation.load(), kAllocationLimit);
        expectUsable(buffer);
    }
}

TEST(ImageFileCorruption, BitFlipsNeverCrashOrAllocateWithoutBound) {
    const Bytes file = sampleFile();
    for (std::size_t byte = 0; byte < file.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes damaged = file;
            damaged[byte] ^= static_cast<std::uint8_t>(1u << bit);
            CImageBuffer buffer(4);
            loadFile(damaged, buffer); // accepted or refused, both are fine
            ASSERT_LT(g_largestAllocation.load(), kAllocationLimit) << byte << ":" << bit;
            expectUsable(buffer);
        }
    }
}

TEST(ImageFileCorruption, HostileFieldsAreRefused) {
    struct Case {
        const char* name;
        std::size_t offset; // from the start of the first record
        std::vector<std::uint8_t> value;
        ArchiveException::Cause cause;
    };
    using C = ArchiveException::Cause;
    const Case cases[] = {
        {"negative width", 4, {0xFF, 0xFF, 0xFF, 0xFF}, C::BadFormat},
        {"width beyond the sensor", 4, {0x01, 0x08, 0, 0}, C::BadFormat},
        {"height of 2^31 - 1", 8, {0xFF, 0xFF, 0xFF, 0x7F}, C::BadFormat},
        {"full sensor in a small file", 4, {0x00, 0x08, 0, 0, 0x00, 0x08, 0, 0}, C::EndOfFile},
        {"unversioned negative width", 0, {0xF6, 0xFF, 0xFF, 0xFF}, C::BadFormat},
        {"serial of 2^31 characters",
         469,
         {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80},
         C::BadFormat},
        {"8-bit serial longer than the file", 469, {0xFF, 0xFD, 0xFF}, C::BadFormat},
    };
    const Bytes file = sampleFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = file;
        std::copy(c.value.begin(), c.value.end(), damaged.begin() + 4 + c.offset);
        CImageRecord target;
        target.Resize(2, 2);
        target.m_pixels = {9, 8, 7, 6};
        Archive in = Archive::loadingFrom(damaged);
        in.readInt32(); // the count
        g_largestAllocation = 0;
        try {
            target.Load(false, in);
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveException& e) {
            EXPECT_EQ(e.cause(), c.cause) << e.what();
        }
        EXPECT_LT(g_largestAllocation.load(), kAllocationLimit);
        // The image of the target is untouched.
        expectValid(target);
        EXPECT_EQ(target.m_pixels, (std::vector<std::int32_t>{9, 8, 7, 6}));
    }
}

// A record without pixels is no image: files of them, a few bytes each, are refused at their
// first such record with that reason, before a ring for all the announced ones is made.
TEST(ImageFileCorruption, RecordsWithoutPixelsAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    for (std::int32_t count : {1, 3, 200'000}) {
        // Unversioned records of a 0 x 0 image: 101 zero bytes each.
        Bytes bytes(4 + 101 * static_cast<std::size_t>(count), 0);
        std::memcpy(bytes.data(), &count, 4);
        cases.push_back({"zeros", std::move(bytes)});
    }
    // An image, then a record 0 wide and 2 high.
    {
        CImageBuffer two(2);
        CImageRecord r;
        r.Resize(3, 2);
        two.Add(r);
        r.Resize(0, 2);
        two.Add(r);
        Archive out = Archive::storingToMemory();
        two.Serialize(out);
        cases.push_back({"0 x 2 second record", out.bytes()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        CImageBuffer buffer(4);
        Archive in = Archive::loadingFrom(c.bytes);
        g_largestAllocation = 0;
        try {
            buffer.Serialize(in);
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveException& e) {
            EXPECT_EQ(e.cause(), ArchiveException::Cause::BadFormat);
            EXPECT_NE(std::string(e.what()).find("a record without pixels is no image"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_LT(g_largestAllocation.load(), kAllocationLimit);
        expectUsable(buffer);
    }
}

TEST(ImageFileCorruption, FixtureFileLoads) {
    // A one-record image file written by hand from the stored layout; see
    // tests/fixtures/image/README.md.
    std::ifstream in(LUMETRA_FIXTURES_DIR "/image/one-pixel.lmt", std::ios::binary);
    ASSERT_TRUE(in) << "missing fixture";
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 501u);
    CImageBuffer buffer;
    ASSERT_TRUE(loadFile(bytes, buffer));
    ASSERT_EQ(buffer.GetCount(), 1);
    const CImageRecord& r = buffer[0];
    EXPECT_EQ(r.m_width, 1);
    EXPECT_EQ(r.m_height, 1);
    EXPECT_EQ(r.m_pixels, std::vector<std::int32_t>{4095});
    EXPECT_EQ(r.m_pixelSize, 5.5f);
    EXPECT_EQ(r.m_exposureMs, 2.0f);
    EXPECT_EQ(r.m_serialNumber, "");
    EXPECT_EQ(r.m_formatTag, 5);
    EXPECT_EQ(r.m_relAstigAfter, 1.25);
    EXPECT_TRUE(buffer.m_allCurrentFormat);
    // And it is written back byte for byte.
    Archive out = Archive::storingToMemory();
    buffer.Serialize(out);
    EXPECT_EQ(out.bytes(), bytes);
}
