// The allocator's handling of large blocks, in a program of its own: the setting is process-wide.
#include "platform/SystemMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Anonymous resident memory of this process in kB (RssAnon of /proc/self/status), or -1.
long residentAnonymousKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "RssAnon:") {
            long kb = -1;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// A block as a frame buffer is: allocated, written through, freed.
void useAndFree(std::size_t bytes) {
    auto* block = static_cast<char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    // Keeps the writes: the compiler may not drop a block nobody reads.
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
}

// Once a large block has come and gone, later ones of the same kind still leave nothing resident
// behind them: frames, pictures and textures come and go while a capture runs.
TEST(SystemMemory, FreedLargeBlocksLeaveNothingResident) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks for its own checks";
#endif
    lumetra::platform::keepLargeBlocksApart();
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // By default this free would raise the threshold past the blocks that follow.
    useAndFree(24 * kMiB);
    const long before = residentAnonymousKb();
    ASSERT_GT(before, 0);
    auto* block = static_cast<char*>(std::malloc(16 * kMiB));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 16 * kMiB);
    asm volatile("" : : "r"(block) : "memory");
    if (residentAnonymousKb() < before + 12 * 1024) {
        std::free(block);
        GTEST_SKIP() << "this allocator does not take its blocks from fresh pages";
    }
    std::free(block);
    EXPECT_LT(residentAnonymousKb(), before + 4 * 1024);
}

} // namespace
