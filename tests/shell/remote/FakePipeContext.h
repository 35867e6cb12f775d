#pragma once

#include "shell/remote/PipeCommandContext.h"

#include <mutex>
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
    bool capturing = false;
    bool background = false;
    bool accessoryMode = false;
    std::string serial = "123456";
    PipeResultSnapshot results;

    std::vector<Sent> sent;
    std::vector<std::string> actions;

    std::intptr_t sendToFrame(unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) override {
        std::lock_guard lock(m_mutex);
        sent.push_back({message, wParam, lParam});
        return 0;
    }
    bool hasCamera() override { return camera; }
    std::string currentCameraSerial() override { return serial; }
    bool isCapturing() override { return capturing; }
    bool backgroundSubtractionOn() override { return background; }
    PipeResultSnapshot latestResults() override { return results; }
    void toggleExternalTrigger() override { act("trigger"); }
    bool showDisplayPage(int page) override {
        if (accessoryMode) {
            return false;
        }
        act("page " + std::to_string(page));
        return true;
    }
    void showXYGaussianFit() override { act("gauss"); }
    void setXYLogScale(bool logarithmic) override { act(logarithmic ? "log" : "linear"); }
    void showXYHalfMaximumMarks() override { act("fwhm marks"); }
    void showXYOneOverE2Marks() override { act("e2 marks"); }
    void startBackgroundCapture() override { act("background on"); }
    void stopBackgroundSubtraction() override { act("background off"); }

private:
    void act(std::string what) {
        std::lock_guard lock(m_mutex);
        actions.push_back(std::move(what));
    }
    std::mutex m_mutex;
};

} // namespace lumetra::remote::test
