#include "platform/ProgressSink.h"

#include <mutex>

namespace lumetra::platform {

namespace {
std::mutex g_sinkMutex;
std::shared_ptr<ProgressSink> g_sink;
} // namespace

std::shared_ptr<ProgressSink> progressSink() {
    std::lock_guard lock(g_sinkMutex);
    if (!g_sink) {
        g_sink = std::make_shared<ProgressSink>();
    }
    return g_sink;
}

void setProgressSink(std::shared_ptr<ProgressSink> sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace lumetra::platform
