#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The image files that belong to M2 data, by id (beam number or row), with the entries kept in
// order: sorted by key (the row's distance) while every entry came with the sorted flag, else in
// the order they arrived.
class CBeamImageList {
public:
    struct Entry {
        std::int32_t id = 0;
        double key = 0.0;
        bool sorted = false;
        std::string path;
    };

    // An id already in the map keeps its first path there; the entry is added in any case.
    void Add(const Entry& entry);
    // The id's map entry and its first list entry; nothing for an unknown id.
    void Remove(std::int32_t id);
    void RemoveAll();
    // Makes the id's map entry current; an unknown id leaves no current entry.
    void Select(std::int32_t id);

    const std::vector<Entry>& entries() const { return m_entries; }
    bool empty() const { return m_paths.empty(); }
    bool hasCurrent() const { return m_current != m_paths.end(); }
    // The current entry's path; empty without one.
    std::string currentPath() const { return hasCurrent() ? m_current->second : std::string(); }
    bool inSortedOrder() const { return m_sortedOrder; }

private:
    std::map<std::int32_t, std::string> m_paths;
    std::map<std::int32_t, std::string>::iterator m_current = m_paths.end();
    std::vector<Entry> m_entries;
    bool m_sortedOrder = true;
};
