#include "shell/remote/RemoteCaptureRequest.h"

#include <gtest/gtest.h>

using namespace lumetra::remote;
using A = RemoteCaptureAction;

TEST(RemoteCaptureRequest, StartOnlyStartsAndStopOnlyStops) {
    struct Case {
        std::uintptr_t wParam;
        bool capturing, pipeline, slave;
        A action;
    } cases[] = {
        // A start request while capturing is never a stop.
        {1, true, true, false, A::None},
        {1, true, false, true, A::None},
        {1, true, false, false, A::None},
        {2, true, true, false, A::Stop},
        {2, true, true, true, A::Stop},
        {2, true, false, false, A::Stop},
        // The processing thread's end of acquisition.
        {0, true, true, false, A::Stop},
        {0, true, false, false, A::Stop},
        {0, true, true, true, A::None},
        // Stopped: starts only through an active remote link; nothing else starts.
        {1, false, true, false, A::Start},
        {1, false, false, true, A::Start},
        {1, false, false, false, A::None},
        {2, false, true, true, A::None},
        {0, false, true, false, A::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remoteCaptureAction(c.wParam, c.capturing, c.pipeline, c.slave), c.action)
            << c.wParam << " capturing " << c.capturing << " pipeline " << c.pipeline << " slave "
            << c.slave;
    }
}
