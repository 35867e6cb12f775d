#pragma once

#include "platform/ProgressSink.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::test {

// A progress sink that counts the progress windows shown, by title.
class CountingProgress : public lumetra::platform::ProgressSink {
public:
    void begin(const std::string& title, const std::string&) override {
        std::lock_guard lock(m_mutex);
        m_titles.push_back(title);
    }
    std::vector<std::string> titles() const {
        std::lock_guard lock(m_mutex);
        return m_titles;
    }
    void setText(const std::string&) override {}
    void setPosition(int) override {}
    bool cancelled() const override { return m_cancel; }
    void end() override {}
    std::atomic<bool> m_cancel{false};

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_titles;
};

// Installs a fresh counter as the program's progress sink.
inline std::shared_ptr<CountingProgress> installCountingProgress() {
    auto progress = std::make_shared<CountingProgress>();
    lumetra::platform::setProgressSink(progress);
    return progress;
}

} // namespace lumetra::test
