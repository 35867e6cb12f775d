#pragma once

#include <functional>

// The start of the main program, shared by PC-Lumetra's main() and the test programs that run the
// same program with something added around it.
namespace lumetra::assembly {

struct ProgramHooks {
    // After the platform layer is up (message call, message boxes), before the frame exists.
    std::function<void()> beforeStart;
    // After start-up has built the frame, just before the event loop runs.
    std::function<void()> beforeLoop;
};

// Runs PC-Lumetra: start-up, the event loop, the end. Returns the process exit code.
int runProgram(int argc, char** argv, const ProgramHooks& hooks = {});

} // namespace lumetra::assembly
