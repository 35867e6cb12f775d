/*
 * Runs a real server and real clients over Unix sockets inside one test process, so framing,
 * access rights, time-outs and shutdown are checked end to end. The dispatcher given to start
 * turns request text into reply text on the server's side, while the test thread plays the client,
 * through PipeClient or through a raw socket when the bytes must be cut short. Each test gets a
 * fresh folder for its sockets, and a scripted responder stands in for the user at message boxes.
 * A failure box that a test provokes is registered before the start that raises it.
 */
#include "RemoteTestSupport.h"

#include "platform/MessageBox.h"
#include "shell/remote/PipeClient.h"
#include "shell/remote/PipeServerState.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>

using namespace lumetra::remote;
using lumetra::platform::ScriptedResponder;
using namespace std::chrono_literals;

namespace {

class PipeTransport : public test::PrivateRuntimeDir {
protected:
    // The prefix makes a reply differ from its request, so bytes merely reflected would be
    // noticed, and an empty request still has a visible answer, "got ".
    static PipeServerState::Dispatcher echo() {
        return [](const std::string& request) { return "got " + request; };
    }
    ScriptedResponder boxes;
};

// A raw connection, for bytes the client class never sends.
UniqueFd rawConnect(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated even when it
    // fills the field; a longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Callers learn of a refused connection through valid(), so a socket that did not connect
        // must not be returned.
        fd.reset();
    }
    return fd;
}

} // namespace

TEST_F(PipeTransport, AnswersEveryRequestInOrderAndServesTheNextConnection) {
    PipeServerState server;
    ASSERT_TRUE(server.start(kRemoteControlPipe, echo()));
    EXPECT_EQ(server.socketPath(), dir() + "/pipe_lumetra");

    PipeClient client;
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    // Pipelined requests: all sent before any reply is read.
    ASSERT_TRUE(client.send("*GV4"));
    // Two UTF-8 bytes for one character, followed by an ASCII letter: the text must come back
    // unchanged from the encoding used on the wire.
    ASSERT_TRUE(client.send("\xC2\xB5m"));
    // An empty request is still a message and gets its own reply; if it were skipped, the third
    // receive below would find nothing.
    ASSERT_TRUE(client.send(""));
    EXPECT_EQ(client.receive(), "got *GV4");
    EXPECT_EQ(client.receive(), "got \xC2\xB5m");
    EXPECT_EQ(client.receive(), "got ");
    client.close();

    // Reusing the name after close shows that the server goes back to waiting for a connection
    // when its client leaves.
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    EXPECT_EQ(client.exchange("*VER"), "got *VER");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PipeTransport, SocketIsOwnerOnlyInsideAPrivateFolder) {
    PipeServerState server;
    ASSERT_TRUE(server.start(kMultiCamPipe, echo()));
    struct stat st {};
    // lstat does not follow links, so a symbolic link placed at the path would fail the socket
    // check instead of being mistaken for its target.
    ASSERT_EQ(::lstat(server.socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask strips the file type bits. What remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(PipeTransport, RefusesAFolderOthersCanEnter) {
    // The fixture's folder starts as 0700; 0755 lets group and others list and enter it, which is
    // enough for start to refuse.
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    // The box is raised inside start, so its answer has to be scripted first.
    boxes.expect("CreateNamedPipe failed with", lumetra::platform::BoxAnswer::Ok);
    PipeServerState server;
    EXPECT_FALSE(server.start(kRemoteControlPipe, echo()));
    EXPECT_FALSE(server.running());
    ASSERT_EQ(boxes.texts().size(), 1u);
}

TEST_F(PipeTransport, FallsBackToAPrivateTemporaryFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir().c_str(), 1);
    PipeServerState server;
    ASSERT_TRUE(server.start(kRemoteControlPipe, echo()));
    // Without a runtime folder the server makes its own folder under TMPDIR, named after the
    // effective user, so two users sharing a temporary folder get different paths.
    const std::string folder = dir() + "/lumetra-" + std::to_string(::geteuid());
    EXPECT_EQ(server.socketPath(), folder + "/pipe_lumetra");
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    // The folder is created by the server here, not by the fixture, so its mode is the server's
    // doing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    PipeClient client;
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    EXPECT_EQ(client.exchange("x"), "got x");
    server.stop();
    ::unsetenv("TMPDIR");
}

TEST_F(PipeTransport, SecondClientIsRefusedWhileOneIsConnected) {
    PipeServerState server;
    ASSERT_TRUE(server.start(kRemoteControlPipe, echo()));
    PipeClient first;
    ASSERT_TRUE(first.open(kRemoteControlPipe));
    // A completed exchange is needed, not just an open: connecting can succeed before the server
    // has taken up the connection.
    ASSERT_EQ(first.exchange("a"), "got a"); // the server now serves `first`

    PipeClient second;
    // The refusal may show in two places. The kernel can accept the connection into its queue
    // before the server turns it away, so open may succeed and the exchange then fails; both
    // outcomes are allowed, and both leave the client closed.
    if (second.open(kRemoteControlPipe)) {
        EXPECT_EQ(second.exchange("b"), std::nullopt);
    }
    EXPECT_FALSE(second.isOpen());
    // Turning the second client away must not disturb the one being served.
    EXPECT_EQ(first.exchange("c"), "got c");

    first.close();
    ASSERT_TRUE(second.open(kRemoteControlPipe));
    EXPECT_EQ(second.exchange("d"), "got d");
}

TEST_F(PipeTransport, PeerOfAnotherUserIsRefused) {
    PipeServerState server;
    // The test process runs as geteuid(), so with the admitted uid one higher its own client
    // counts as a stranger. This tests the refusal without needing a second account.
    server.setAdmittedUid(::geteuid() + 1);
    ASSERT_TRUE(server.start(kRemoteControlPipe, echo()));
    PipeClient client;
    if (client.open(kRemoteControlPipe)) {
        EXPECT_EQ(client.exchange("*VER"), std::nullopt);
    }
    EXPECT_FALSE(client.isOpen());
}

TEST_F(PipeTransport, AnotherUserCannotReachTheSocket) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to switch to another user";
    }
    PipeServerState server;
    ASSERT_TRUE(server.start(kRemoteControlPipe, echo()));
    const std::string path = server.socketPath();
    // Even with the folder opened up, the owner-only socket keeps the other user out.
    ASSERT_EQ(::chmod(dir().c_str(), 0711), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is no longer root, the process may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        // The exit code carries the result to the parent: 0 for permission denied, 1 for a
        // connection that got through, 2 for a failed switch of user, 3 for some other error.
        // _exit skips the test framework's and the parent's clean-up code in the forked copy.
        UniqueFd fd = rawConnect(path);
        ::_exit(fd.valid() ? 1 : (errno == EACCES ? 0 : 3));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended normally; a child killed by a signal
    // fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PipeTransport, StopClosesTheServerAndItsConnectionAtOnce) {
    // Two one-shot signals: entered tells the test that the handler is running, release lets it
    // finish. The handler sets entered on "block", which is sent once, since a promise can be set
    // only once.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    PipeServerState server;
    ASSERT_TRUE(server.start(kRemoteControlPipe, [&](const std::string& request) {
        if (request == "block") {
            entered.set_value();
            released.wait();
        }
        return std::string("ok");
    }));
    const std::string path = server.socketPath();
    PipeClient client;
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    ASSERT_EQ(client.exchange("x"), "ok");
    ASSERT_TRUE(client.send("block"));
    // Without this wait, stop could run before the request had reached the handler, and the case
    // under test would not occur.
    entered.get_future().wait();

    // The handler is still running: stop neither waits for it nor leaves the client hanging.
    server.stop();
    EXPECT_FALSE(server.running());
    // The minute is an upper limit for a hung connection; a closed one ends the wait at once.
    EXPECT_EQ(client.receive(60s), std::nullopt);
    // The socket file must be gone too, so a later client finds no name to connect to.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    PipeClient late;
    EXPECT_FALSE(late.open(kRemoteControlPipe));
    release.set_value();
}

TEST_F(PipeTransport, RestartsAfterStop) {
    PipeServerState server;
    ASSERT_TRUE(server.start(kMultiCamPipe, echo()));
    server.stop();
    // A different dispatcher shows that the restarted server answers with the new one and not with
    // the echo from the first start.
    ASSERT_TRUE(server.start(kMultiCamPipe, [](const std::string&) { return std::string("2"); }));
    PipeClient client;
    ASSERT_TRUE(client.open(kMultiCamPipe));
    EXPECT_EQ(client.exchange("x"), "2");
}

TEST_F(PipeTransport, NameServedByAnotherServerIsTakenButAStaleSocketIsNot) {
    PipeServerState first;
    ASSERT_TRUE(first.start(kRemoteControlPipe, echo()));
    boxes.expect("CreateNamedPipe failed with", lumetra::platform::BoxAnswer::Ok);
    PipeServerState second;
    EXPECT_FALSE(second.start(kRemoteControlPipe, echo()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"CreateNamedPipe failed with 98."});
    PipeClient client;
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    // The failed start must leave the socket of the running server in place and working.
    EXPECT_EQ(client.exchange("still"), "got still");
    client.close();
    first.stop();

    // A socket file left by an instance that crashed.
    {
        // bind creates the file and closing the descriptor does not remove it. Nothing listens on
        // it, so a connection attempt is refused, which tells a stale file from a served name.
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir() + "/pipe_lumetra";
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(second.start(kRemoteControlPipe, echo()));
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    EXPECT_EQ(client.exchange("new"), "got new");
}

TEST_F(PipeTransport, OversizedRequestIsRefusedAndTheConnectionGoesOn) {
    PipeServerState server;
    ASSERT_TRUE(server.start(kRemoteControlPipe, echo()));
    PipeClient client;
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    // The whole oversized message has to be consumed: if part of it stayed in the stream, the next
    // exchange would be read out of step.
    EXPECT_EQ(client.exchange(std::string(20000, 'A')), "ERR");
    EXPECT_EQ(client.exchange("*VER"), "got *VER");
}

TEST_F(PipeTransport, UnfinishedRequestIsRefusedAfterItsTimeOut) {
    PipeServerState server;
    // The time-out is long enough that a test thread descheduled on a loaded machine (seen at
    // 20 ms under ThreadSanitizer) still finishes each request within it; the stream stays busy
    // for ten of them.
    server.setTimeouts({.write = 5000ms, .partialRequest = 250ms});
    ASSERT_TRUE(server.start(kRemoteControlPipe, echo()));
    UniqueFd fd = rawConnect(server.socketPath());
    ASSERT_TRUE(fd.valid());
    // Two characters of two bytes each and nothing to end the message, so the server keeps waiting
    // for the rest.
    const char half[] = {'*', 0, 'V', 0};
    ASSERT_EQ(::send(fd.get(), half, sizeof half, MSG_NOSIGNAL), 4);
    std::string got;
    char buffer[64];
    ssize_t n;
    // The loop joins reply bytes that arrive in pieces and ends when recv reports the end of the
    // stream, so it also depends on the server closing the connection.
    while ((n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, encodePipeMessage("ERR")); // then the server closed the connection
}

TEST_F(PipeTransport, ClientGivesUpOnASilentServer) {
    std::promise<void> release;
    auto released = release.get_future().share();
    PipeServerState server;
    ASSERT_TRUE(server.start(kRemoteControlPipe, [&](const std::string&) {
        released.wait();
        return std::string("late");
    }));
    PipeClient client;
    ASSERT_TRUE(client.open(kRemoteControlPipe));
    // The handler is held until release is set, so no reply can arrive within the 20 ms, however
    // fast the machine is.
    EXPECT_EQ(client.exchange("x", 20ms), std::nullopt);
    // Replies carry no number linking them to a request, so on a connection kept open "late" would
    // be taken for the answer to the next request.
    EXPECT_FALSE(client.isOpen());
    release.set_value();
}

TEST_F(PipeTransport, ClientThatDiscardsRepliesNeverFillsTheConnection) {
    PipeServerState server;
    server.setTimeouts({.write = 200ms, .partialRequest = 5000ms});
    ASSERT_TRUE(server.start(kMultiCamPipe, echo()));
    PipeClient client;
    ASSERT_TRUE(client.open(kMultiCamPipe));
    // Far more notices than the socket buffers hold; the last exchange proves the server kept
    // the connection.
    int dropped = 0;
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(client.send(i % 2 ? "*CTLSTART" : "*CTLSTOP")) << i;
        // Counts the replies dropped so far. They arrive at their own pace, so the total after the
        // loop can be anything up to 20000.
        dropped += client.discardArrivedReplies();
    }
    // Waits for the replies still on their way: with 19990 dropped, ten more are received.
    // Otherwise "end" would be answered with an old reply.
    while (dropped < 20000) {
        ASSERT_TRUE(client.receive());
        ++dropped;
    }
    EXPECT_EQ(client.exchange("end"), "got end");
}

TEST_F(PipeTransport, BusyStreamIsNotCutByTheUnfinishedRequestTimeOut) {
    PipeServerState server;
    // The time-out is long enough that a test thread descheduled on a loaded machine (seen at
    // 20 ms under ThreadSanitizer) still finishes each request within it; the stream stays busy
    // for ten of them.
    server.setTimeouts({.write = 5000ms, .partialRequest = 250ms});
    ASSERT_TRUE(server.start(kRemoteControlPipe, echo()));
    UniqueFd fd = rawConnect(server.socketPath());
    ASSERT_TRUE(fd.valid());
    // Every write ends halfway through the next request, so the server always holds an
    // unfinished one; each of them is finished well within the time-out.
    const std::string request = encodePipeMessage("*GV4");
    const std::string firstHalf = request.substr(0, 4);
    const std::string secondHalf = request.substr(4);
    ASSERT_EQ(::send(fd.get(), firstHalf.data(), firstHalf.size(), MSG_NOSIGNAL), 4);
    const std::string reply = encodePipeMessage("got *GV4");
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    int answered = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Completes the pending request and begins the next in one write, so the server goes from
        // one unfinished request straight to another; a timer not restarted in between would cut
        // the stream after 250 ms.
        const std::string chunk = secondHalf + firstHalf;
        ASSERT_EQ(::send(fd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(chunk.size()));
        std::string got;
        char buffer[64];
        while (got.size() < reply.size()) {
            // Asks for no more than the missing bytes, so a reply split over several reads is
            // joined without running past its end.
            const ssize_t n = ::recv(fd.get(), buffer, reply.size() - got.size(), 0);
            ASSERT_GT(n, 0) << "dropped after " << answered << " requests";
            got.append(buffer, static_cast<std::size_t>(n));
        }
        ASSERT_EQ(got, reply);
        ++answered;
    }
}
