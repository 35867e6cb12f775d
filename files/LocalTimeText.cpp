/*
 * Formats local times independently of the user's language and reads the current one.
 */
#include "files/LocalTimeText.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace lumetra::files {

std::string formatLocalTime(const std::tm& local, const char* format) {
    std::ostringstream out;
    // put_time takes its day and month names from the stream's locale.
    out.imbue(std::locale::classic());
    out << std::put_time(&local, format);
    return out.str();
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared static one, so threads do not
    // overwrite each other's result.
    localtime_r(&now, &local);
    return local;
}

} // namespace lumetra::files
