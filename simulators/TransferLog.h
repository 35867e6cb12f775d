#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace lumetra::simulators {

// What a simulated device saw on its endpoints. Every transfer is counted; the most recent ones
// are kept in full (a running camera moves tens of thousands a second, so the record is bounded).
// Thread-safe.
class TransferLog {
public:
    enum class Kind { BulkOut, BulkIn, ControlOut, ControlIn, Cancelled };

    struct Entry {
        std::chrono::steady_clock::time_point time;
        Kind kind = Kind::BulkOut;
        std::uint8_t endpoint = 0;
        std::uint8_t request = 0; // control transfers
        std::uint16_t value = 0;
        std::uint16_t index = 0;
        std::uint32_t requested = 0;
        std::uint32_t actual = 0;
        int error = 0;
    };

    static constexpr std::size_t kKeptEntries = 65536;
    static constexpr std::size_t kKeptBlocks = 4096;

    void add(const Entry& entry);
    // A 256-byte block written on the bulk OUT endpoint.
    void addControlBlock(const std::array<std::uint8_t, 256>& block);

    std::vector<Entry> entries() const;
    std::vector<std::array<std::uint8_t, 256>> controlBlocks() const;
    // Every block written so far, kept or not.
    std::uint64_t controlBlocksWritten() const;
    // The kept blocks written after the first `written` ones.
    std::vector<std::array<std::uint8_t, 256>> controlBlocksAfter(std::uint64_t written) const;
    std::uint64_t total() const;
    std::uint64_t totalOf(Kind kind) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    // The kept entries as a ring: a running camera adds one per transfer, so adding must neither
    // allocate nor free once the ring is full.
    std::vector<Entry> m_entries;
    std::size_t m_next = 0; // where the next entry goes once the ring is full
    std::deque<std::array<std::uint8_t, 256>> m_blocks;
    std::uint64_t m_blocksWritten = 0;
    std::array<std::uint64_t, 5> m_totals{};
};

} // namespace lumetra::simulators
