/*
 * Runs the built command-line client as a child process against a pipe server in the test process,
 * and checks its output and exit status. Requests pass through the real command table to a fake
 * context, so the expected lines are the table's own replies.
 */
#include "FakePipeContext.h"
#include "RemoteTestSupport.h"

#include "shell/remote/PipeClient.h"
#include "shell/remote/PipeCommandTable.h"
#include "shell/remote/PipeServerState.h"

#include <sys/wait.h>

#include <cstdio>

using namespace lumetra::remote;
using lumetra::remote::test::FakePipeContext;

namespace {

struct Result {
    int status = -1;
    std::string output;
};

// A shell runs the line, so requests need their own quotes to keep '*' from expanding. printf
// turns \n in the input into line ends. The status is that of the client, the last command of the
// pipeline; -1 means that popen failed or the shell did not exit normally.
Result runClient(const std::string& arguments, const std::string& input = {}) {
    const std::string command =
        "printf '" + input + "' | " + LUMETRA_BINARY_DIR "/lumetra_pipe_client " + arguments;
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class PipeClientProgram : public test::PrivateRuntimeDir {
protected:
    void SetUp() override {
        PrivateRuntimeDir::SetUp();
        ASSERT_TRUE(server.start(kRemoteControlPipe, [this](const std::string& request) {
            return dispatchPipeRequest(context, request);
        }));
    }
    FakePipeContext context;
    PipeServerState server;
};

} // namespace

TEST_F(PipeClientProgram, PrintsOneReplyPerCommand) {
    const Result r = runClient("'*ver' '*CAM' 'nonsense' '*SNDMAN500'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Version 1.08.04\n123456\nERR\nACK\n");
}

TEST_F(PipeClientProgram, ReadsCommandsFromStandardInput) {
    const Result r = runClient("-", "*MD1\\n*GV4\\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "FWHM\n-1.000000\n");
}

TEST_F(PipeClientProgram, ReportsARefusedConnection) {
    PipeClient holder;
    ASSERT_TRUE(holder.open(kRemoteControlPipe));
    // The finished exchange proves that the holder is being served before the second client tries.
    ASSERT_EQ(holder.exchange("*VER"), "Version 1.08.04");
    const Result busy = runClient("'*VER'");
    EXPECT_NE(busy.status, 0);
    EXPECT_EQ(busy.output, "");
    server.stop();
    EXPECT_EQ(runClient("'*VER'").status, 2);
}
