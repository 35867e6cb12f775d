/*
 * Starts and stops the remote-control, M2 and multi-camera links in answer to frame commands, and
 * keeps the flags that tell which of them are active. Requests that reach any of the three servers
 * go through one dispatcher to dispatchPipeRequest with the shared command context. In the other
 * direction, the master client sends capture notices to a slave, and the M2 client fetches
 * diameters and reports -1.0 when none can be had. A client whose send or exchange fails is closed
 * at once, with its flag cleared, so that a later call can open it anew.
 */
#include "shell/remote/RemoteControl.h"

#include "platform/MessageBox.h"
#include "shell/remote/PipeCommandTable.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lumetra::remote {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;
using platform::messageBox;

namespace {

constexpr const char* kSharedMemoryName = "/MyFileMappingObject";
constexpr std::size_t kSharedMemorySize = 256;

bool confirmStop(const char* what) {
    const std::string text =
        std::string("You must close all PC-Lumetra after stopping this function. Are you sure "
                    "you want to stop ") +
        what + "?";
    return messageBox(text, BoxButtons::YesNo, BoxIcon::Question) == BoxAnswer::Yes;
}

// The other instance answers "%f"; anything that is not wholly a finite number is no diameter.
double parseDiameter(const std::string& reply) {
    double value = 0;
    const char* end = reply.data() + reply.size();
    const auto result = std::from_chars(reply.data(), end, value, std::chars_format::general);
    // The whole text must be consumed: "12.5" gives 12.5, while "12.5 um" stops at the blank and
    // gives -1.0.
    if (reply.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        return -1.0;
    }
    return value;
}

} // namespace

RemoteControl::RemoteControl(PipeCommandContext& context, RemoteControlHost& host,
                             bool* pipeThreadAllowed)
    : m_context(context), m_host(host), m_pipeThreadAllowed(pipeThreadAllowed) {}

RemoteControl::~RemoteControl() {
    // Each dispatcher holds `this`, so the servers are told to stop before any member goes; a
    // handler still running is joined when its server member is destroyed.
    m_pipeServer.stop();
    m_m2Server.stop();
    m_multiCamServer.stop();
}

PipeServerState::Dispatcher RemoteControl::dispatcher() {
    return [this](const std::string& request) { return dispatchPipeRequest(m_context, request); };
}

void RemoteControl::OnPipeline() {
    if (!m_bPipelineActive) {
        m_host.hideOptionPages();
    }
    // The permission is either the application's flag or this object's own, and is used up only by
    // a start that worked.
    bool& allowed = m_pipeThreadAllowed != nullptr ? *m_pipeThreadAllowed : m_pipeThreadAllowedOnce;
    if (!m_pipeServerStarted && allowed) {
        if (!m_pipeServer.start(kRemoteControlPipe, dispatcher())) {
            return; // the failure box has been shown; the command may be tried again
        }
        m_pipeServerStarted = true;
        allowed = false;
        m_bPipelineActive = true;
        if (!m_host.pipelineOnAtStartup()) {
            messageBox("Communication has been activated correctly.", BoxButtons::Ok,
                       BoxIcon::Information);
        }
        return;
    }
    // m_pipeServerStarted is not reset, so after one successful start this object takes the
    // command as a request to stop.
    if (confirmStop("communication")) {
        m_pipeServer.stop();
        m_bPipelineActive = false;
        m_bPipelineToggleAllowed = false;
    }
}

void RemoteControl::OnSendDiameterToM2() {
    m_host.resetM2MeasureCombo();
    if (!m_bSendDiameterToM2) {
        m_host.hideOptionPages();
    }
    if (!m_bM2PipeInUse) {
        if (!m_m2Server.start(kM2DiameterPipe, dispatcher())) {
            return;
        }
        messageBox("Sending diameter to M2 has been activated correctly.", BoxButtons::Ok,
                   BoxIcon::Information);
    } else {
        if (!confirmStop("sending diameter to M2")) {
            return;
        }
        m_m2Server.stop();
    }
    m_bM2PipeInUse = !m_bM2PipeInUse;
    m_bSendDiameterToM2 = !m_bSendDiameterToM2;
}

void RemoteControl::OnMultiCamSlave() {
    // A failed start leaves the flag false, so the next command tries again.
    if (!m_bMultiCamSlave) {
        if (m_multiCamServer.start(kMultiCamPipe, dispatcher())) {
            m_bMultiCamSlave = true;
        }
        return;
    }
    if (confirmStop("the mutli camera")) {
        m_multiCamServer.stop();
        m_bMultiCamSlave = false;
    }
}

void RemoteControl::OnMultiCamMaster() {
    if (m_bMultiCamMasterOpen) {
        m_masterClient.close();
        m_bMultiCamMasterOpen = false;
        return;
    }
    if (!m_masterClient.open(kMultiCamPipe)) {
        messageBox(kLinkFailure);
        return;
    }
    m_bMultiCamMasterOpen = true;
}

void RemoteControl::sendToSlave(const char* request) {
    if (!m_bMultiCamMasterOpen) {
        return;
    }
    // The slave answers every notice; unread answers would pile up until its replies block.
    m_masterClient.discardArrivedReplies();
    if (!m_masterClient.send(request)) {
        messageBox(kLinkFailure);
        // The link is gone: show it as closed so that the user can open it again.
        m_masterClient.close();
        m_bMultiCamMasterOpen = false;
    }
}

void RemoteControl::SendMultiCamStart() {
    sendToSlave("*CTLSTART");
}

void RemoteControl::SendMultiCamStop() {
    sendToSlave("*CTLSTOP");
}

// The link opens on the first request and stays open for later ones. A reply that is no number
// also gives -1.0, but without a box and with the link kept.
double RemoteControl::requestRemoteDiameter(const char* request) {
    if (!m_m2Client.isOpen()) {
        // While this instance serves the diameters itself it cannot be the other's client.
        if (m_bM2PipeInUse || !m_m2Client.open(kM2DiameterPipe)) {
            messageBox(kM2LinkFailure);
            return -1.0;
        }
        m_bM2PipeInUse = true;
    }
    const auto reply = m_m2Client.exchange(request);
    if (!reply) {
        messageBox(kM2LinkFailure);
        // Reconnect on the next request instead of writing to a dead link.
        m_m2Client.close();
        m_bM2PipeInUse = false;
        return -1.0;
    }
    return parseDiameter(*reply);
}

double RemoteControl::RequestRemoteDiameterX() {
    return requestRemoteDiameter("*M2X");
}

double RemoteControl::RequestRemoteDiameterY() {
    return requestRemoteDiameter("*M2Y");
}

void RemoteControl::ClearM2Calibration() {
    // m_bM2PipeInUse also stands for the M2 server, so it is cleared only when the client was the
    // one holding it.
    if (m_m2Client.isOpen()) {
        m_m2Client.close();
        m_bM2PipeInUse = false;
    }
}

void RemoteControl::closeClients() {
    ClearM2Calibration();
    if (m_bMultiCamMasterOpen) {
        m_masterClient.close();
        m_bMultiCamMasterOpen = false;
    }
}

void RemoteControl::OnSharedMemory() {
    if (m_bSharedMemory) {
        m_bSharedMemory = false; // the section stays
        return;
    }
    const int fd = ::shm_open(kSharedMemoryName, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // The size is set only on a valid descriptor, and errno is printed before close can change it.
    if (fd < 0 || ::ftruncate(fd, kSharedMemorySize) != 0) {
        std::printf("Could not create file mapping object (%d).\n", errno);
        std::fflush(stdout);
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    ::close(fd);
    // A POSIX shared-memory object outlives its descriptor, so the section remains under its name
    // after the close.
    m_bSharedMemory = true;
}

} // namespace lumetra::remote
