/*
 * Parses version texts, compares them group by group and picks the latest version out of the JSON
 * document. groups() is the single test of what a version text is; its empty result means "not
 * one", and both isVersionText() and CompareVersions() rest on that.
 */
#include "files/update/UpdateVersion.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumetra::update {

namespace {

constexpr std::size_t kMaxGroups = 4;
// Nine digits give at most 999999999, which fits in 32 bits.
constexpr std::size_t kMaxDigits = 9;

// The groups' values, or empty when the text is not a version text.
std::vector<std::uint32_t> groups(std::string_view text) {
    std::vector<std::uint32_t> values;
    std::size_t digits = 0;
    std::uint32_t value = 0;
    for (char ch : text) {
        if (ch == '.') {
            // Refuses an empty group, as in "1..2", and the fourth dot, which would start a fifth
            // group.
            if (digits == 0 || values.size() + 1 >= kMaxGroups) {
                return {};
            }
            values.push_back(value);
            value = 0;
            digits = 0;
        } else if (ch >= '0' && ch <= '9') {
            if (++digits > kMaxDigits) {
                return {};
            }
            value = value * 10 + static_cast<std::uint32_t>(ch - '0');
        } else {
            return {};
        }
    }
    // Catches an empty text and a dot at the end, such as "1.2.".
    if (digits == 0) {
        return {};
    }
    values.push_back(value);
    return values;
}

} // namespace

bool isVersionText(std::string_view text) {
    return !groups(text).empty();
}

int CompareVersions(std::string_view current, std::string_view latest) {
    const auto mine = groups(current);
    const auto theirs = groups(latest);
    // Only `latest` is tested; an unreadable `current` has no groups and compares as all zeros.
    if (theirs.empty()) {
        return 2;
    }
    for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        const std::uint32_t a = i < mine.size() ? mine[i] : 0;
        const std::uint32_t b = i < theirs.size() ? theirs[i] : 0;
        if (b != a) {
            return b > a ? 1 : 0;
        }
    }
    return 0;
}

std::string latestVersionFromDocument(std::string_view body) {
    // With exceptions turned off, bad JSON comes back as a discarded value.
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return {};
    }
    std::string candidate;
    // nlohmann's object keeps its members in ascending name order.
    for (const auto& [name, value] : document.items()) {
        if (name.find("Lumetra") == std::string::npos) {
            continue;
        }
        // One matching member of another type voids the answer, even if an earlier one held a
        // string.
        if (!value.is_string()) {
            return {};
        }
        candidate = value.get<std::string>();
    }
    return candidate;
}

std::size_t CurlWriteCallback(char* data, std::size_t size, std::size_t count, void* target) {
    auto* bytes = static_cast<std::string*>(target);
    bytes->append(data, size * count);
    return size * count;
}

} // namespace lumetra::update
