/*
 * Reports failed internal checks by tag: a set shared by the reporting threads and guarded by one
 * mutex remembers which tags were shown, so a repeat returns silently until the set is cleared.
 */
#include "analysis/InternalTagReport.h"

#include "platform/MessageBox.h"
#include "resources/SupportContact.h"

#include <mutex>
#include <set>

namespace lumetra::analysis {

namespace {

std::mutex& reportedMutex() {
    static std::mutex m;
    return m;
}

std::set<std::string, std::less<>>& reportedTags() {
    static std::set<std::string, std::less<>> tags;
    return tags;
}

} // namespace

std::string internalErrorText(std::string_view tag) {
    std::string text = "Internal message error. Please contact your support contact at ";
    text += kSupportWebAddress;
    text += ". tag ";
    text += tag;
    return text;
}

void reportInternalTag(std::string_view tag) {
    {
        std::lock_guard lock(reportedMutex());
        if (!reportedTags().emplace(tag).second) {
            return;
        }
    }
    // Called after the lock's scope has ended, so other reporting threads do not wait for the
    // notice.
    platform::notice(internalErrorText(tag));
}

void resetInternalTagReports() {
    std::lock_guard lock(reportedMutex());
    reportedTags().clear();
}

} // namespace lumetra::analysis
