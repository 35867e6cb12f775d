// The simulated device's transfer log: every transfer counted, the most recent kept in order.
#include "simulators/TransferLog.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using lumetra::simulators::TransferLog;

TransferLog::Entry entry(std::uint32_t n) {
    TransferLog::Entry e;
    e.kind = TransferLog::Kind::BulkIn;
    e.requested = n;
    return e;
}

TEST(TransferLog, KeepsTheMostRecentEntriesOldestFirstAndCountsThemAll) {
    TransferLog log;
    constexpr std::uint32_t kExtra = 5;
    const auto kept = static_cast<std::uint32_t>(TransferLog::kKeptEntries);
    for (std::uint32_t n = 0; n < kept + kExtra; ++n) {
        log.add(entry(n));
    }
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), TransferLog::kKeptEntries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].requested, kExtra + i) << "entry " << i;
    }
    EXPECT_EQ(log.totalOf(TransferLog::Kind::BulkIn), kept + kExtra);

    log.clear();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(log.total(), 0u);
    log.add(entry(7));
    log.add(entry(8));
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries().front().requested, 7u);
}

// Blocks asked for by how many had been written before: right across the ring's wrap, where
// an index into the kept ones would point at the wrong blocks.
TEST(TransferLog, ControlBlocksAfterACountFollowTheWrittenOnesAcrossTheWrap) {
    TransferLog log;
    const auto kept = static_cast<std::uint64_t>(TransferLog::kKeptBlocks);
    const std::uint64_t written = kept + 10;
    for (std::uint64_t n = 0; n < written; ++n) {
        std::array<std::uint8_t, 256> block{};
        block[0] = static_cast<std::uint8_t>(n);
        block[1] = static_cast<std::uint8_t>(n >> 8);
        log.addControlBlock(block);
    }
    EXPECT_EQ(log.controlBlocksWritten(), written);
    struct Case {
        std::uint64_t after;
        std::size_t count;
        std::uint64_t first; // the number of the first block returned
    };
    for (const Case c :
         {Case{0, TransferLog::kKeptBlocks, 10}, Case{10, TransferLog::kKeptBlocks, 10},
          Case{written - 3, 3, written - 3}, Case{written, 0, 0}, Case{written + 5, 0, 0}}) {
        SCOPED_TRACE(c.after);
        const auto blocks = log.controlBlocksAfter(c.after);
        ASSERT_EQ(blocks.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(blocks.front()[0] | blocks.front()[1] << 8,
                      static_cast<int>(c.first & 0xFFFF));
            EXPECT_EQ(blocks.back()[0] | blocks.back()[1] << 8,
                      static_cast<int>((written - 1) & 0xFFFF));
        }
    }
    log.clear();
    EXPECT_EQ(log.controlBlocksWritten(), 0u);
}

} // namespace
