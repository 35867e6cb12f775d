/*
 * Keeps the state of the report's option boxes in one array ordered like kIds, so a control id is
 * turned into a position by searching that list. The two "all" boxes have flags of their own.
 */
#include "files/CustomReportOptions.h"

#include <algorithm>

namespace lumetra::files {

void CustomReportOptions::ClearAllOptions() {
    m_options.fill(false);
    m_checkAll = m_uncheckAll = false;
}

void CustomReportOptions::SetAllOptions(bool state) {
    m_options.fill(state);
    if (m_checkAll) {
        // Ticking "uncheck all" while "check all" is set arrives with state false: this line
        // leaves m_uncheckAll true, and the next test then clears m_checkAll.
        m_uncheckAll = !state;
    }
    if (m_uncheckAll) {
        m_checkAll = state;
    }
}

void CustomReportOptions::OnCheckAll(bool nowChecked) {
    m_checkAll = nowChecked;
    if (nowChecked) {
        SetAllOptions(true);
    } else {
        ClearAllOptions();
    }
}

void CustomReportOptions::OnUncheckAll(bool nowChecked) {
    m_uncheckAll = nowChecked;
    if (nowChecked) {
        SetAllOptions(false);
    } else {
        ClearAllOptions();
    }
}

bool CustomReportOptions::checked(int id) const {
    if (id == kCheckAll) {
        return m_checkAll;
    }
    if (id == kUncheckAll) {
        return m_uncheckAll;
    }
    const auto it = std::find(kIds.begin(), kIds.end(), id);
    // An unknown id reads as clear; the first test also keeps the end position from being used as
    // an index.
    return it != kIds.end() && m_options[static_cast<std::size_t>(it - kIds.begin())];
}

void CustomReportOptions::setChecked(int id, bool state) {
    if (id == kCheckAll) {
        m_checkAll = state;
    } else if (id == kUncheckAll) {
        m_uncheckAll = state;
    } else if (const auto it = std::find(kIds.begin(), kIds.end(), id); it != kIds.end()) {
        m_options[static_cast<std::size_t>(it - kIds.begin())] = state;
    }
}

std::array<bool, 11> CustomReportOptions::leftLines() const {
    std::array<bool, 11> lines{};
    std::copy_n(m_options.begin(), 11, lines.begin());
    return lines;
}

std::array<bool, 11> CustomReportOptions::rightLines() const {
    std::array<bool, 11> lines{};
    // Takes positions 11 to 21; the picture options at 22 to 25 belong to neither list.
    std::copy_n(m_options.begin() + 11, 11, lines.begin());
    return lines;
}

} // namespace lumetra::files
