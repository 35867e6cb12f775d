#pragma once

#include "shell/UserMessages.h"
#include "shell/remote/PipeCommandContext.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lumetra::remote::test {

// Stands for the program: records what the commands ask of it.
class FakePipeContext : public PipeCommandContext {
public:
    struct Sent {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool operator==(const Sent&) const = default;
    };

    bool camera = true;
    std::atomic<bool> capturing{false};
    bool followCaptureRequests = false;
    bool background = false;
    bool accessoryMode = false;
    std::string serial = "123456";
    PipeResultSnapshot results;
    // What the program lacks: messages without a handler, the crosshair page, the background
    // capture.
    std::set<unsigned> unhandled;
    bool crosshairPage = true;
    bool backgroundCapture = true;

    std::vector<Sent> sent;
    std::vector<std::string> actions;

    std::intptr_t sendToFrame(unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) override {
        std::lock_guard lock(m_mutex);
        sent.push_back({message, wParam, lParam});
        // Like the frame: a start request starts capture, a stop request stops it.
        if (message == UM_REMOTE_CAPTURE && followCaptureRequests) {
            capturing = wParam == 1;
        }
        m_changed.notify_all();
        return 0;
    }
    // Waits until `count` messages have arrived (the servers run on their own threads).
    // A generous bound only so that a lost message fails the test instead of hanging it.
    std::vector<Sent> waitForSent(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return sent.size() >= count; });
        return sent;
    }
    bool hasCamera() override { return camera; }
    std::string currentCameraSerial() override { return serial; }
    bool isCapturing() override { return capturing.load(); }
    bool backgroundSubtractionOn() override { return background; }
    PipeResultSnapshot latestResults() override { return results; }
    bool frameHandles(unsigned message) override { return unhandled.count(message) == 0; }
    void toggleExternalTrigger() override { act("trigger"); }
    bool showDisplayPage(int page) override {
        if (accessoryMode) {
            return false;
        }
        act("page " + std::to_string(page));
        return true;
    }
    bool showXYGaussianFit() override { return crosshairPage && act("gauss"); }
    bool setXYLogScale(bool logarithmic) override {
        return crosshairPage && act(logarithmic ? "log" : "linear");
    }
    bool showXYHalfMaximumMarks() override { return crosshairPage && act("fwhm marks"); }
    bool showXYOneOverE2Marks() override { return crosshairPage && act("e2 marks"); }
    bool startBackgroundCapture() override { return backgroundCapture && act("background on"); }
    void stopBackgroundSubtraction() override { act("background off"); }

private:
    bool act(std::string what) {
        std::lock_guard lock(m_mutex);
        actions.push_back(std::move(what));
        return true;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace lumetra::remote::test
