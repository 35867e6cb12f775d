#pragma once

#include <ctime>
#include <string>

namespace lumetra::files {

// strftime text of a local time in the C locale, so that file names carry English day and month
// names whatever the user's locale.
std::string formatLocalTime(const std::tm& local, const char* format);
// The local time now.
std::tm localNow();

} // namespace lumetra::files
