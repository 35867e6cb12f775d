#include "simulators/TransferLog.h"

namespace lumetra::simulators {

void TransferLog::add(const Entry& entry) {
    std::lock_guard lock(m_mutex);
    ++m_totals[static_cast<std::size_t>(entry.kind)];
    m_entries.push_back(entry);
    if (m_entries.size() > kKeptEntries) {
        m_entries.pop_front();
    }
}

void TransferLog::addControlBlock(const std::array<std::uint8_t, 256>& block) {
    std::lock_guard lock(m_mutex);
    m_blocks.push_back(block);
    if (m_blocks.size() > kKeptBlocks) {
        m_blocks.pop_front();
    }
}

std::vector<TransferLog::Entry> TransferLog::entries() const {
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

std::vector<std::array<std::uint8_t, 256>> TransferLog::controlBlocks() const {
    std::lock_guard lock(m_mutex);
    return {m_blocks.begin(), m_blocks.end()};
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
    m_blocks.clear();
    m_totals.fill(0);
}

} // namespace lumetra::simulators
