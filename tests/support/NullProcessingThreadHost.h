#pragma once

#include "camera/ProcessingThread.h"

namespace lumetra::test {

// A processing thread's host that only runs its pipeline (processFrame, the test's own): the
// thread's ends reach nobody, no multi-camera link.
struct NullProcessingThreadHost : ProcessingThreadHost {
    void showBufferedImage() override {}
    void framesEnded() override {}
    void acquisitionEnded() override {}
    bool multiCameraLinked() const override { return false; }
};

} // namespace lumetra::test
