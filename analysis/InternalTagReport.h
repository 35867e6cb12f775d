#pragma once

#include <string>
#include <string_view>

namespace lumetra::analysis {

// Tags of the analysis' internal consistency checks.
inline constexpr std::string_view kTagNegativeColumn = "#CBPA:GtII";
inline constexpr std::string_view kTagNegativeRow = "#CBPA:GtIJ";

// "Internal message error. Please contact your support contact at <address>. tag <tag>".
std::string internalErrorText(std::string_view tag);

// Reports an internal-consistency tag through the non-blocking notice, at most once per distinct
// tag per run: the checks sit on the per-frame path, where a box or a flood of notices would stall
// or bury the acquisition. Thread-safe.
void reportInternalTag(std::string_view tag);

// Forgets which tags were reported (for tests that run several cases in one process).
void resetInternalTagReports();

} // namespace lumetra::analysis
