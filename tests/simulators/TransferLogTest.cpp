// The simulated device's transfer log: every transfer counted, the most recent kept in order.
#include "simulators/TransferLog.h"

#include <gtest/gtest.h>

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

} // namespace
