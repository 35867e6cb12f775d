#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace lumetra::test {

// Ends the test program at once with a failure. For a wait whose thread cannot be reclaimed (it
// never ended): the fixture's destructors would join it and hang the program until CTest's
// time-out, which hides what went wrong.
[[noreturn]] inline void failAndEnd(const std::string& what) {
    ADD_FAILURE() << what << " (the program ends here: the thread cannot be reclaimed)";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// Runs `step` until `done()` holds or `limit` has passed; true when done. For conditions that a
// thread reaches without telling anyone (a counter of another thread), where there is nothing to
// await.
template <class Done, class Step>
bool spinUntil(Done done, Step step, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        step();
    }
    return true;
}

} // namespace lumetra::test
