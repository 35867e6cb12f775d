/*
 * Converts between numbers and the text the pages' edits hold; reading turns infinities and NaN
 * into 0.
 */
#include "analysis/OptionPageHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumetra::analysis {

std::string formatNumber(const char* pattern, double value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, value);
    // snprintf returns the length before truncation, so it is capped at the 63 characters that
    // were stored.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(std::min<int>(n, 63))) : "";
}

double readNumber(const std::string& text) {
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

} // namespace lumetra::analysis
