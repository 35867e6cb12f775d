/*
 * Keeps image paths by id in a map and, beside it, a list of entries that stays sorted until an
 * unsorted one arrives.
 */
#include "m2/CBeamImageList.h"

#include <algorithm>

void CBeamImageList::Add(const Entry& entry) {
    m_paths.emplace(entry.id, entry.path);
    if (entry.sorted && m_sortedOrder) {
        // A new entry goes before those with an equal key.
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), entry.key,
                                         [](const Entry& e, double key) { return e.key < key; });
        m_entries.insert(at, entry);
        return;
    }
    m_entries.push_back(entry);
    // Lasts until RemoveAll(), so later sorted entries are appended too.
    m_sortedOrder = false;
}

void CBeamImageList::Remove(std::int32_t id) {
    const auto found = m_paths.find(id);
    if (found == m_paths.end()) {
        return;
    }
    // Erasing the map entry would leave m_current dangling, so it is reset first.
    if (m_current == found) {
        m_current = m_paths.end();
    }
    m_paths.erase(found);
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [id](const Entry& e) { return e.id == id; });
    if (entry != m_entries.end()) {
        m_entries.erase(entry);
    }
}

void CBeamImageList::RemoveAll() {
    m_paths.clear();
    m_current = m_paths.end();
    m_entries.clear();
    m_sortedOrder = true;
}

void CBeamImageList::Select(std::int32_t id) {
    m_current = m_paths.find(id);
}
