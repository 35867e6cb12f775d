// What a second instance sends back on the two links this instance opens as a client: the M2
// diameter link ("*M2X", "*M2Y", each answered by a diameter) and the multi-camera link (the
// slave answers every start and stop notice). The input is the other instance's byte stream on
// each (split at the first 0x01: diameter link, then multi-camera link), as it comes off the
// socket: whole, cut or oversized messages, any bytes. The other side hangs up once it has sent
// its bytes, so no read waits out its time-out.

#include "shell/remote/PipeSocket.h"
#include "shell/remote/RemoteControl.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/NullRemoteHosts.h"

#include <cmath>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

using namespace lumetra::remote;

namespace {

// Nothing of the frame is asked for by these links.
struct NoFrame : PipeCommandContext {
    std::intptr_t sendToFrame(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    bool hasCamera() override { return false; }
    std::string currentCameraSerial() override { return {}; }
    bool isCapturing() override { return false; }
    bool backgroundSubtractionOn() override { return false; }
    PipeResultSnapshot latestResults() override { return {}; }
    bool frameHandles(unsigned) override { return false; }
    void toggleExternalTrigger() override {}
    bool showDisplayPage(int) override { return false; }
    bool showXYGaussianFit() override { return false; }
    bool setXYLogScale(bool) override { return false; }
    bool showXYHalfMaximumMarks() override { return false; }
    bool showXYOneOverE2Marks() override { return false; }
    bool startBackgroundCapture() override { return false; }
    void stopBackgroundSubtraction() override {}
};

// The other instance's socket of `name`: every connection gets `bytes` once something has been
// asked, then the end of the stream.
class OtherInstance {
public:
    OtherInstance(const char* name, std::string bytes) : m_bytes(std::move(bytes)) {
        const auto path = pipeSocketPath(name);
        LUMETRA_FUZZ_CHECK(path.has_value());
        ::unlink(path->c_str());
        m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path->c_str(), sizeof address.sun_path - 1);
        LUMETRA_FUZZ_CHECK(
            ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        LUMETRA_FUZZ_CHECK(::listen(m_listener.get(), 4) == 0);
        m_path = *path;
        m_thread = std::thread([this] { serve(); });
    }
    ~OtherInstance() {
        ::shutdown(m_listener.get(), SHUT_RDWR);
        m_thread.join();
        ::unlink(m_path.c_str());
    }

private:
    void serve() {
        for (;;) {
            UniqueFd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid()) {
                return;
            }
            char request[64];
            if (::recv(connection.get(), request, sizeof request, 0) <= 0) {
                continue;
            }
            sendAll(connection.get(), m_bytes, std::chrono::milliseconds(500));
            ::shutdown(connection.get(), SHUT_WR);
            // Stays until the client lets go, draining what it sends.
            while (::recv(connection.get(), request, sizeof request, 0) > 0) {
            }
        }
    }

    std::string m_bytes;
    std::string m_path;
    UniqueFd m_listener;
    std::thread m_thread;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        ::setenv("XDG_RUNTIME_DIR", lumetra::fuzz::scratchFolder().c_str(), 1);
        ::chmod(lumetra::fuzz::scratchFolder().c_str(), 0700);
        lumetra::fuzz::quietBoxes();
        return true;
    }();
    (void)once;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\x01');
    OtherInstance diameters(kM2DiameterPipe, input.substr(0, split));
    OtherInstance slave(kMultiCamPipe, split == std::string::npos ? "" : input.substr(split + 1));

    NoFrame frame;
    lumetra::test::NullRemoteControlHost noFrame;
    RemoteControl remote(frame, noFrame);
    for (int i = 0; i < 2; ++i) {
        const double x = remote.RequestRemoteDiameterX();
        const double y = remote.RequestRemoteDiameterY();
        // A diameter, or -1 when none could be had: never a value that is no number.
        LUMETRA_FUZZ_CHECK(std::isfinite(x) && std::isfinite(y));
        remote.ClearM2Calibration();
    }
    remote.OnMultiCamMaster();
    remote.SendMultiCamStart();
    remote.SendMultiCamStop();
    remote.SendMultiCamStart();
    return 0;
}
