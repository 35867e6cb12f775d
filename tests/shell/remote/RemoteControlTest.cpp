/*
 * Plays two or more program instances in one process and lets them talk over real pipes, with a
 * fake context and scripted message boxes in place of the program and its user. A command method
 * on one instance's RemoteControl starts or stops a server or a link, requests from another
 * instance or a bare PipeClient go through it, and the flags, box texts and messages recorded by
 * the fake context show the result. The serving side has to be started before the other connects.
 * Boxes pile up in the shared responder, so tests clear it before checking a later step.
 */
#include "FakePipeContext.h"
#include "RemoteTestSupport.h"

#include "platform/MessageBox.h"
#include "shell/UserMessages.h"
#include "shell/remote/PipeClient.h"
#include "shell/remote/RemoteControl.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace lumetra::remote;
using lumetra::platform::BoxAnswer;
using lumetra::platform::BoxIcon;
using lumetra::platform::ScriptedResponder;
using lumetra::remote::test::FakePipeContext;
using Sent = FakePipeContext::Sent;

namespace {

// Compared in full, so a changed wording fails the test.
constexpr const char* kActivated = "Communication has been activated correctly.";
// The opening shared by the stop questions; their endings differ by command, so tests check the
// start and the end of the text separately.
constexpr const char* kStopQuestion = "You must close all PC-Lumetra after stopping this function.";

// One program instance as far as remote control goes.
struct Instance : RemoteControlHost {
    // Members are built in the order of their declaration, not of this list. The remote comes last
    // because it is given the context, this host and the address of the flag.
    explicit Instance(bool pipelineOnAtStartup = false)
        : pipelineOn(pipelineOnAtStartup), remote(context, *this, &pipeThreadAllowed) {
        context.followCaptureRequests = true;
    }
    // The host calls are only counted, so a test can tell one call from a repeated one.
    void hideOptionPages() override { ++pagesHidden; }
    void resetM2MeasureCombo() override { ++comboResets; }
    bool pipelineOnAtStartup() const override { return pipelineOn; }
    FakePipeContext context;
    int pagesHidden = 0;
    int comboResets = 0;
    bool pipelineOn;
    // Shared with the remote by address and cleared when the pipeline server starts. It belongs to
    // the instance, so two instances in one process act like two separate runs of the program.
    bool pipeThreadAllowed = true;
    // Declared last, so it is also destroyed first, while the context and the flag it refers to
    // still exist.
    RemoteControl remote;
};

class RemoteControlTest : public test::PrivateRuntimeDir {
protected:
    ScriptedResponder boxes;
};

} // namespace

TEST_F(RemoteControlTest, PipelineStartsTheServerOncePerRun) {
    Instance app;
    app.remote.OnPipeline();
    EXPECT_TRUE(app.remote.m_bPipelineActive);
    EXPECT_FALSE(app.pipeThreadAllowed);
    EXPECT_EQ(app.pagesHidden, 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, kActivated);
    EXPECT_EQ(boxes.shown()[0].icon, BoxIcon::Information);

    PipeClient client;
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    // Lower case gets the same answer as "*VER" further down, so the command's case does not
    // matter.
    EXPECT_EQ(client.exchange("*ver"), "Version 1.08.04");
    EXPECT_EQ(client.exchange("*CAM"), "123456");

    // Stopping is confirmed; "No" keeps it running.
    boxes.clear();
    // The same command now means stop, since the pipeline is on, and it asks first.
    boxes.answer(BoxAnswer::No);
    app.remote.OnPipeline();
    EXPECT_EQ(app.pagesHidden, 1); // hidden only when the pipeline was off
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_TRUE(boxes.texts()[0].starts_with(kStopQuestion));
    EXPECT_TRUE(boxes.texts()[0].ends_with("stop communication?"));
    EXPECT_EQ(client.exchange("*VER"), "Version 1.08.04");

    boxes.answer(BoxAnswer::Yes);
    app.remote.OnPipeline();
    EXPECT_FALSE(app.remote.m_bPipelineActive);
    // This flag stays down after the stop and marks that the pipeline has had its one start in
    // this run.
    EXPECT_FALSE(app.remote.m_bPipelineToggleAllowed);
    EXPECT_EQ(client.exchange("*VER"), std::nullopt); // its connection closed at once
    EXPECT_FALSE(client.open(kRemoteControlPipe));

    // Not started again in this run: the command only asks.
    boxes.clear();
    boxes.answer(BoxAnswer::Yes);
    app.remote.OnPipeline();
    // Even with Yes as the answer no server comes back; the single box shows that the command
    // still asked.
    EXPECT_FALSE(client.open(kRemoteControlPipe));
    EXPECT_EQ(boxes.texts().size(), 1u);
}

TEST_F(RemoteControlTest, PipelineOnAtStartupStartsWithoutTheNotice) {
    // With the pipeline set to be on at startup, the command is the program's own and not a user's
    // click, so there is nothing to announce.
    Instance app(true);
    app.remote.OnPipeline();
    EXPECT_TRUE(app.remote.m_bPipelineActive);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(RemoteControlTest, PipelineThatCannotStartStaysOffAndMayBeRetried) {
    Instance other;
    other.remote.OnPipeline(); // another instance holds the name
    // Drops the activation notice of the first instance, so that the check at the end sees just
    // the failure.
    boxes.clear();
    Instance app;
    boxes.expect("CreateNamedPipe failed with", BoxAnswer::Ok);
    app.remote.OnPipeline();
    EXPECT_FALSE(app.remote.m_bPipelineActive);
    // The flag is cleared by a successful start; after a failure it stays set, which is what
    // permits another try.
    EXPECT_TRUE(app.pipeThreadAllowed);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"CreateNamedPipe failed with 98."});
}

TEST_F(RemoteControlTest, MasterCaptureNoticesDriveTheSlave) {
    Instance slave;
    Instance master;
    // The slave holds the server and the master connects to it at once, so this order matters; a
    // master without a slave fails.
    slave.remote.OnMultiCamSlave();
    ASSERT_TRUE(slave.remote.m_bMultiCamSlave);
    master.remote.OnMultiCamMaster();
    ASSERT_TRUE(master.remote.m_bMultiCamMasterOpen);

    master.remote.SendMultiCamStart();
    // The slave handles the notice on its server's side while the master carries on, so the test
    // waits for the count instead of looking at once. A start arrives as 1 and a stop as 2.
    EXPECT_EQ(slave.context.waitForSent(1), (std::vector<Sent>{{UM_REMOTE_CAPTURE, 1, 1}}));
    master.remote.SendMultiCamStop();
    EXPECT_EQ(slave.context.waitForSent(2),
              (std::vector<Sent>{{UM_REMOTE_CAPTURE, 1, 1}, {UM_REMOTE_CAPTURE, 2, 2}}));
    EXPECT_TRUE(boxes.shown().empty());

    // The master reads and drops the slave's answers before each notice, so any number of
    // notices goes through. Rounds of 50 keep a slow slave (a loaded machine) from finishing
    // the burst after the master has stopped sending and reading: its answers would then fill
    // the master's unread socket and the slave would rightly drop a client that never reads.
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 50; ++i) {
            master.remote.SendMultiCamStart();
            master.remote.SendMultiCamStop();
        }
        // Two notices came before the loop and each round adds 100: 102 after the first round,
        // 10002 after the last. Waiting here keeps the slave from falling more than one round
        // behind.
        ASSERT_EQ(slave.context.waitForSent(2 + 100u * (round + 1)).size(), 2 + 100u * (round + 1));
    }
    EXPECT_EQ(slave.context.waitForSent(10002).size(), 10002u);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(master.remote.m_bMultiCamMasterOpen);

    // The command is a toggle: with the link open it closes it.
    master.remote.OnMultiCamMaster();
    EXPECT_FALSE(master.remote.m_bMultiCamMasterOpen);
}

TEST_F(RemoteControlTest, ClosedLinksPassNothingOnAndLeaveTheServersRunning) {
    Instance slave;
    slave.context.results.measureDiameterX = 1234.5;
    slave.remote.OnMultiCamSlave();
    slave.remote.OnSendDiameterToM2();
    Instance master;
    master.remote.OnMultiCamMaster();
    ASSERT_TRUE(master.remote.m_bMultiCamMasterOpen);
    // The first diameter request opens the diameter link, so the master now holds a client on both
    // of the slave's servers.
    ASSERT_DOUBLE_EQ(master.remote.RequestRemoteDiameterX(), 1234.5);
    boxes.clear();

    master.remote.closeClients();
    EXPECT_FALSE(master.remote.m_bMultiCamMasterOpen);
    EXPECT_FALSE(master.remote.m_bM2PipeInUse);
    // With the link closed the notice is dropped silently; a failure box here would bother the
    // user on each capture.
    master.remote.SendMultiCamStop();
    EXPECT_TRUE(boxes.shown().empty());
    // Both of the slave's pipes are free for the next client, and no notice reached it.
    PipeClient next;
    // A server takes one client at a time, so this open and its exchange work only if the master
    // has let go.
    ASSERT_TRUE(next.open(kM2DiameterPipe));
    // The diameter travels as decimal text with six places.
    EXPECT_EQ(next.exchange("*M2X"), "1234.500000");
    ASSERT_TRUE(next.open(kMultiCamPipe));
    EXPECT_EQ(next.exchange("*VER"), "Version 1.08.04");
    EXPECT_TRUE(slave.context.sent.empty());

    // Closing the clients leaves the servers of the same instance running.
    slave.remote.closeClients();
    EXPECT_TRUE(slave.remote.m_bMultiCamSlave);
    EXPECT_TRUE(slave.remote.m_bM2PipeInUse);
    EXPECT_EQ(next.exchange("*VER"), "Version 1.08.04");
}

TEST_F(RemoteControlTest, SlaveWithoutCameraRefusesTheNotice) {
    Instance slave;
    slave.context.camera = false;
    slave.remote.OnMultiCamSlave();
    PipeClient client;
    ASSERT_TRUE(client.open(kMultiCamPipe));
    // The link itself works; the refusal comes from the missing camera, and no capture message is
    // passed on.
    EXPECT_EQ(client.exchange("*CTLSTART"), "ERR");
    EXPECT_TRUE(slave.context.sent.empty());
}

TEST_F(RemoteControlTest, MasterWithoutSlaveStaysClosedAndSendsNothing) {
    Instance master;
    master.remote.OnMultiCamMaster();
    EXPECT_FALSE(master.remote.m_bMultiCamMasterOpen);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{RemoteControl::kLinkFailure});
    boxes.clear();
    // The failed open was reported once. Later notices find the link closed and must not report it
    // again.
    master.remote.SendMultiCamStart();
    master.remote.SendMultiCamStop();
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(RemoteControlTest, MasterWhoseSlaveWentAwayReportsItAndCloses) {
    Instance master;
    {
        // The inner scope ends the slave instance completely before the master sends again.
        Instance slave;
        slave.remote.OnMultiCamSlave();
        master.remote.OnMultiCamMaster();
        ASSERT_TRUE(master.remote.m_bMultiCamMasterOpen);
        boxes.answer(BoxAnswer::Yes);
        slave.remote.OnMultiCamSlave(); // stop, confirmed
        EXPECT_FALSE(slave.remote.m_bMultiCamSlave);
        boxes.clear();
    }
    // The first write after the peer closed may still be taken by the socket; the second cannot.
    master.remote.SendMultiCamStart();
    master.remote.SendMultiCamStop();
    // One box for two notices: if the first already fails, it closes the link and the second sends
    // nothing; if the first is still taken, the second reports the failure.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{RemoteControl::kLinkFailure});
    EXPECT_FALSE(master.remote.m_bMultiCamMasterOpen);
}

TEST_F(RemoteControlTest, DiametersCrossInstances) {
    Instance server;
    server.context.results.measureDiameterX = 1234.5;
    server.context.results.measureDiameterY = 987.25;
    server.remote.OnSendDiameterToM2();
    EXPECT_EQ(server.comboResets, 1);
    EXPECT_EQ(server.pagesHidden, 1);
    EXPECT_TRUE(server.remote.m_bM2PipeInUse);
    EXPECT_TRUE(server.remote.m_bSendDiameterToM2);
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"Sending diameter to M2 has been activated correctly."});
    boxes.clear();

    Instance client;
    // The link is opened on the first request and used again for the second one.
    EXPECT_DOUBLE_EQ(client.remote.RequestRemoteDiameterX(), 1234.5);
    EXPECT_DOUBLE_EQ(client.remote.RequestRemoteDiameterY(), 987.25);
    EXPECT_TRUE(client.remote.m_bM2PipeInUse);
    EXPECT_TRUE(boxes.shown().empty());

    // The serving instance cannot also be a client.
    EXPECT_EQ(server.remote.RequestRemoteDiameterX(), -1.0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{RemoteControl::kM2LinkFailure});

    // Clearing the calibration gives up the client link, which frees the server for another
    // instance.
    client.remote.ClearM2Calibration();
    EXPECT_FALSE(client.remote.m_bM2PipeInUse);
}

TEST_F(RemoteControlTest, DiameterWithoutSecondInstanceIsMinusOneAndRetried) {
    Instance client;
    EXPECT_EQ(client.remote.RequestRemoteDiameterX(), -1.0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{RemoteControl::kM2LinkFailure});
    EXPECT_FALSE(client.remote.m_bM2PipeInUse);

    Instance server;
    server.context.results.measureDiameterX = 42;
    server.remote.OnSendDiameterToM2();
    // A failed request leaves nothing behind that blocks the next one, so it connects as soon as a
    // server exists.
    EXPECT_EQ(client.remote.RequestRemoteDiameterX(), 42.0);
}

TEST_F(RemoteControlTest, DiameterLinkThatBreaksReconnects) {
    Instance client;
    {
        Instance server;
        server.context.results.measureDiameterX = 1;
        server.remote.OnSendDiameterToM2();
        // This request opens the link that the end of the scope then breaks.
        ASSERT_EQ(client.remote.RequestRemoteDiameterX(), 1.0);
    }
    boxes.clear();
    // The client still counts its link as open; the request finds it dead, reports that and clears
    // the flag, so the request after it connects anew.
    EXPECT_EQ(client.remote.RequestRemoteDiameterX(), -1.0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{RemoteControl::kM2LinkFailure});
    EXPECT_FALSE(client.remote.m_bM2PipeInUse);

    Instance again;
    again.context.results.measureDiameterX = 2;
    again.remote.OnSendDiameterToM2();
    EXPECT_EQ(client.remote.RequestRemoteDiameterX(), 2.0);
}

TEST_F(RemoteControlTest, NonNumericDiameterIsRefused) {
    // Text, nothing, a number with a tail, and two words that the standard conversions accept as
    // numbers although they are not finite: each must end as -1.
    for (const char* reply : {"ERR", "", "12abc", "nan", "inf"}) {
        PipeServerState server;
        ASSERT_TRUE(
            server.start(kM2DiameterPipe, [=](const std::string&) { return std::string(reply); }));
        Instance client;
        EXPECT_EQ(client.remote.RequestRemoteDiameterX(), -1.0) << reply;
    }
    // A bad value is not a broken link, so no box appears.
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(RemoteControlTest, StoppingTheDiameterServerIsConfirmed) {
    Instance server;
    server.remote.OnSendDiameterToM2();
    boxes.clear();
    boxes.answer(BoxAnswer::No);
    server.remote.OnSendDiameterToM2();
    // After No both flags and the server must be as before; after Yes both flags drop and the name
    // is no longer served.
    EXPECT_TRUE(server.remote.m_bM2PipeInUse);
    EXPECT_TRUE(server.remote.m_bSendDiameterToM2);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_TRUE(boxes.texts()[0].ends_with("stop sending diameter to M2?"));

    boxes.answer(BoxAnswer::Yes);
    server.remote.OnSendDiameterToM2();
    EXPECT_FALSE(server.remote.m_bM2PipeInUse);
    EXPECT_FALSE(server.remote.m_bSendDiameterToM2);
    PipeClient client;
    EXPECT_FALSE(client.open(kM2DiameterPipe));
}

TEST_F(RemoteControlTest, SlaveCanBeStartedAgainAfterItsStop) {
    Instance slave;
    slave.remote.OnMultiCamSlave();
    boxes.answer(BoxAnswer::Yes);
    slave.remote.OnMultiCamSlave();
    EXPECT_TRUE(boxes.texts()[0].ends_with("stop the mutli camera?"));
    // Unlike the pipeline, which starts once per run, the slave's server may be started again
    // after a stop.
    slave.remote.OnMultiCamSlave();
    EXPECT_TRUE(slave.remote.m_bMultiCamSlave);
    PipeClient client;
    ASSERT_TRUE(client.open(kMultiCamPipe));
    EXPECT_EQ(client.exchange("*VER"), "Version 1.08.04");
}

TEST_F(RemoteControlTest, SharedMemoryPressedTwiceLeavesTheSectionAndTheCommandOff) {
    ::shm_unlink("/MyFileMappingObject");
    Instance app;
    app.remote.OnSharedMemory();
    EXPECT_TRUE(app.remote.m_bSharedMemory);
    app.remote.OnSharedMemory();
    EXPECT_FALSE(app.remote.m_bSharedMemory);
    // Turning the command off does not remove the section: it can still be opened by name. Such
    // objects live system-wide, outside the test's folder, so the test removes this one before and
    // after.
    const int fd = ::shm_open("/MyFileMappingObject", O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    // Seeking to the end gives the size of the section in bytes.
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 256);
    ::close(fd);
    ::shm_unlink("/MyFileMappingObject");
}
