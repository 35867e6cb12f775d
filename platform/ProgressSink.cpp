#include "platform/ProgressSink.h"

#include <iostream>
#include <mutex>

namespace lumetra::platform {

namespace {

// A program without windows has no progress window and no Cancel: what such a window would say
// goes to the standard error, one line each.
class StandardErrorProgress final : public ProgressSink {
public:
    void begin(const std::string& title, const std::string& text) override {
        std::clog << title << ": " << text << '\n';
    }
    void setText(const std::string& text) override { std::clog << text << '\n'; }
    void setPosition(int /*percent*/) override {}
    bool cancelled() const override { return false; }
    void end() override {}
};

std::mutex g_sinkMutex;
std::shared_ptr<ProgressSink> g_sink;

} // namespace

std::shared_ptr<ProgressSink> progressSink() {
    std::lock_guard lock(g_sinkMutex);
    if (!g_sink) {
        g_sink = std::make_shared<StandardErrorProgress>();
    }
    return g_sink;
}

void setProgressSink(std::shared_ptr<ProgressSink> sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace lumetra::platform
