/*
 * Runs a real remote control server against a fake frame to check which thread does the work. A
 * client thread sends requests over the pipe while the test body, on the GUI thread, serves the
 * calls handed over to it; the fake frame notes calls and the thread they came on. Measured values
 * come from the shared board instead. The second test leaves the call unserved and shuts the
 * dispatcher down while the client waits.
 */
#include "RemoteTestSupport.h"

#include "platform/GuiMessageDispatcher.h"
#include "shell/UserMessages.h"
#include "shell/remote/FramePipeContext.h"
#include "shell/remote/PipeClient.h"
#include "shell/remote/RemoteControl.h"
#include "support/NullRemoteHosts.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

using namespace lumetra::remote;
using namespace lumetra::platform;
using namespace std::chrono_literals;

namespace {

// Records which thread ran each part of the frame's work.
class FakeFrame : public MessageReceiver, public lumetra::test::NullPipeFrameHost {
public:
    // Follows the request like a real frame, so that isCapturing() reports true after the first
    // *CTLSTART and the second one has nothing left to send.
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        note("message " + std::to_string(message) + " " + std::to_string(wParam));
        if (message == UM_REMOTE_CAPTURE) {
            capturing = wParam == 1;
        }
        return 0;
    }
    // The lock covers both lists, since a call made on a server thread by mistake could overlap
    // with one on the GUI thread.
    void note(const std::string& what) {
        std::lock_guard lock(mutex);
        calls.push_back(what);
        if (QThread::currentThread() != qApp->thread()) {
            offGuiThread.push_back(what);
        }
    }
    MessageReceiver& receiver() override { return *this; }
    bool hasCamera() override {
        note("hasCamera");
        return true;
    }
    std::string currentCameraSerial() override {
        note("serial");
        return "654321";
    }
    bool isCapturing() override {
        note("isCapturing");
        return capturing;
    }
    bool backgroundSubtractionOn() override {
        note("background?");
        return false;
    }
    void toggleExternalTrigger() override { note("trigger"); }
    bool showDisplayPage(int page) override {
        note("page " + std::to_string(page));
        return true;
    }
    // 0.005 s makes *MEAEXPTIME answer 5.000 (milliseconds); the board's 0.1 s would give 100.000.
    double exposureSeconds() override { return 0.005; }
    bool capturing = false;
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> offGuiThread;
};

class FramePipeContextTest : public test::PrivateRuntimeDir {
protected:
    ~FramePipeContextTest() override { resetShutdownForTests(); }
    GuiMessageDispatcher dispatcher;
    FakeFrame frame;
    PipeResultBoard board;
};

// "pipeline_on" is set: the server starts without its box.
struct PipelineOnAtStartup : lumetra::test::NullRemoteControlHost {
    bool pipelineOnAtStartup() const override { return true; }
};

} // namespace

TEST_F(FramePipeContextTest, CommandsActOnTheGuiThreadAndQueriesReadTheBoard) {
    // trackingPagePublishes must be set, or *MEANSMPL would answer ERR instead of 17.
    board.update([](PipeResultSnapshot& s) {
        s.diameterX = 812.5;
        s.trackSamples = 17;
        s.trackingPagePublishes = true;
        s.exposureSeconds = 0.1; // stale: the camera's live value wins
    });
    FramePipeContext context(frame, board);
    PipelineOnAtStartup host;
    RemoteControl remote(context, host);
    remote.OnPipeline();
    ASSERT_TRUE(remote.m_bPipelineActive);

    std::vector<std::optional<std::string>> replies;
    std::atomic<bool> done{false};
    // The client needs its own thread: exchange() blocks until the reply arrives, and the reply to
    // *CTLSTART depends on this thread serving the call.
    std::jthread client([&] {
        PipeClient pipe;
        if (pipe.open(kRemoteControlPipe)) {
            for (const char* request : {"*CTLSTART", "*CTLSTART", "*CAM", "*ACTTRIG", "*DISXY",
                                        "*GV4", "*MEANSMPL", "*MEAEXPTIME"}) {
                replies.push_back(pipe.exchange(request));
            }
        }
        // Set even when the pipe could not be opened, so that the serving loop ends at once and
        // the comparison of replies reports the failure.
        done = true;
    });
    ASSERT_TRUE(dispatcher.serveCallsUntil([&] { return done.load(); }, 60s));
    client.join();

    EXPECT_EQ(replies, (std::vector<std::optional<std::string>>{
                           "ACK", "ACK", "654321", "ACK", "ACK", "812.500000", "17", "5.000"}));
    EXPECT_TRUE(frame.offGuiThread.empty());
    const std::string start = "message " + std::to_string(UM_REMOTE_CAPTURE) + " 1";
    EXPECT_EQ(std::count(frame.calls.begin(), frame.calls.end(), start), 1); // started once
    EXPECT_NE(std::find(frame.calls.begin(), frame.calls.end(), "trigger"), frame.calls.end());
    EXPECT_NE(std::find(frame.calls.begin(), frame.calls.end(), "page 2"), frame.calls.end());
}

TEST_F(FramePipeContextTest, ShutdownReleasesAHandlerWaitingForTheGuiThread) {
    FramePipeContext context(frame, board);
    PipelineOnAtStartup host;
    auto remote = std::make_unique<RemoteControl>(context, host);
    remote->OnPipeline();
    std::optional<std::string> reply;
    std::jthread client([&] {
        PipeClient pipe;
        if (pipe.open(kRemoteControlPipe)) {
            reply = pipe.exchange("*CTLSTART", 60s);
        }
    });
    // The GUI thread never serves the call; shutting down must still free the server thread,
    // and destroying the servers must not wait for anything else.
    dispatcher.shutdown();
    client.join();
    remote.reset();
    // The shutdown may come before or after the request reaches the server; either way the client
    // gets an answer, and the frame is never called.
    EXPECT_EQ(reply, "ERR");
    EXPECT_TRUE(frame.calls.empty());
}
