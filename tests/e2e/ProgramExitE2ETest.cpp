// PC-Lumetra's end in a sanitizer build: the leak check at its exit scans every thread's
// thread-local blocks and must come through whole, with threads that hold blocks of dynamic
// thread-local storage on the heap (as the graphics driver's and the platform plugin's threads do).

#include "e2e/RunningProgram.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using lumetra::e2e::RunningProgram;

const QString kTlsThreads = QStringLiteral(LUMETRA_BINARY_DIR "/liblumetra_tls_threads.so");

} // namespace

// Threads that first used a run-time library's thread-local word, and so hold heap blocks that
// begin 16 bytes past a page, are alive when the program ends: the leak check reads the blocks
// as they are and the program ends with status 0 and no sanitizer report. The pipe client that
// asks the program gets the same threads and must end as cleanly.
TEST(ProgramExitE2E, ThreadsHoldingDynamicThreadLocalBlocksLeaveTheLeakCheckWhole) {
    RunningProgram program(
        R"({"devices": []})",
        RunningProgram::Options{
            .autoConnect = false,
            .runtimeDir = {},
            .environment = {"LD_PRELOAD=" +
                            (RunningProgram::sanitizerRuntime() + ' ' + kTlsThreads).trimmed()}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    EXPECT_EQ(program.ask({"*VER"}), QStringList{"Version 1.08.04"});
    program.finish();

    QFile errors(program.path("stderr.txt"));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errors.readAll().contains("dynamic TLS: 16 threads hold a block"))
        << "the threads were never started in the program";
}
