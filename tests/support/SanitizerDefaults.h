#pragma once

// A test program of the ThreadSanitizer build reads the project's suppressions however it is
// started (bare ctest, the program itself, a debugger); TSAN_OPTIONS in the environment still
// adds to or overrides these.
#ifdef LUMETRA_TSAN_SUPPRESSIONS
extern "C" const char* __tsan_default_options() {
    return "suppressions=" LUMETRA_TSAN_SUPPRESSIONS ":second_deadlock_stack=1";
}
#endif
