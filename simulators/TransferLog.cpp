/*
 * Counts USB transfers by kind and keeps a bounded history of them, with a second bounded list for
 * the 256-byte control blocks. Once full, the entry history overwrites its oldest slot in place,
 * while the block list drops its front. The totals and the count of blocks written go on past what
 * is kept. Readers get copies made under the same mutex the writers take.
 */
#include "simulators/TransferLog.h"

namespace lumetra::simulators {

void TransferLog::add(const Entry& entry) {
    std::lock_guard lock(m_mutex);
    // The kind is used directly as an index, so a new Kind needs a larger m_totals.
    ++m_totals[static_cast<std::size_t>(entry.kind)];
    if (m_entries.size() < kKeptEntries) {
        m_entries.push_back(entry);
    } else {
        m_entries[m_next] = entry;
        m_next = (m_next + 1) % kKeptEntries;
    }
}

void TransferLog::addControlBlock(const std::array<std::uint8_t, 256>& block) {
    std::lock_guard lock(m_mutex);
    m_blocks.push_back(block);
    ++m_blocksWritten;
    if (m_blocks.size() > kKeptBlocks) {
        m_blocks.pop_front();
    }
}

std::vector<TransferLog::Entry> TransferLog::entries() const {
    std::lock_guard lock(m_mutex);
    // Oldest first: m_next is the oldest once the ring has wrapped, else 0.
    std::vector<Entry> out;
    out.reserve(m_entries.size());
    const auto oldest = m_entries.begin() + static_cast<std::ptrdiff_t>(m_next);
    out.insert(out.end(), oldest, m_entries.end());
    out.insert(out.end(), m_entries.begin(), oldest);
    return out;
}

std::vector<std::array<std::uint8_t, 256>> TransferLog::controlBlocks() const {
    std::lock_guard lock(m_mutex);
    return {m_blocks.begin(), m_blocks.end()};
}

std::uint64_t TransferLog::controlBlocksWritten() const {
    std::lock_guard lock(m_mutex);
    return m_blocksWritten;
}

std::vector<std::array<std::uint8_t, 256>>
TransferLog::controlBlocksAfter(std::uint64_t written) const {
    std::lock_guard lock(m_mutex);
    // With 5000 blocks written and 4096 kept, the first kept block has index 904: written = 1000
    // skips 96 and returns 4000, while written = 500 returns all 4096.
    const std::uint64_t firstKept = m_blocksWritten - m_blocks.size();
    const std::uint64_t skip = written > firstKept ? written - firstKept : 0;
    if (skip >= m_blocks.size()) {
        return {};
    }
    return {m_blocks.begin() + static_cast<std::ptrdiff_t>(skip), m_blocks.end()};
}

std::uint64_t TransferLog::total() const {
    std::lock_guard lock(m_mutex);
    std::uint64_t sum = 0;
    for (auto n : m_totals) {
        sum += n;
    }
    return sum;
}

std::uint64_t TransferLog::totalOf(Kind kind) const {
    std::lock_guard lock(m_mutex);
    return m_totals[static_cast<std::size_t>(kind)];
}

void TransferLog::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_next = 0;
    m_blocks.clear();
    // Counts taken from controlBlocksWritten() before a clear no longer fit controlBlocksAfter().
    m_blocksWritten = 0;
    m_totals.fill(0);
}

} // namespace lumetra::simulators
