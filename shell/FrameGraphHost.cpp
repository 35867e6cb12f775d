/*
 * Answers the graph pages' questions from the frame's acquisition and options, the application and
 * the camera host, and passes their requests on to the frame, its relative page or the remote
 * links. Nothing is cached, so each answer is read at the call.
 */
#include "shell/FrameGraphHost.h"

#include "platform/MessageCall.h"
#include "shell/CLumetraApp.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"

namespace lumetra::shell {

bool FrameGraphHost::capturing() const {
    return m_frame.acquisition().m_bCapturing != 0;
}

int FrameGraphHost::bufferedImages() const {
    // The processing thread fills the buffer while it runs; nothing is browsed meanwhile.
    if (m_frame.acquisition().processingThreadRunning()) {
        // A zero can therefore mean a buffer still being filled, not just an empty one.
        return 0;
    }
    return m_frame.acquisition().m_imageBuffer.GetCount();
}

bool FrameGraphHost::animating() const {
    return m_frame.acquisition().animating() != 0;
}

bool FrameGraphHost::relativeModeOn() const {
    return m_frame.optionPages().relative != 0;
}

bool FrameGraphHost::fourMegapixelSensor() const {
    return frameHosts().camera().fourMegapixelSensor();
}

double FrameGraphHost::displayScale() const {
    return theApp.m_dScaleX;
}

void FrameGraphHost::reloadBufferImage() {
    platform::sendMessage(&m_frame, UM_RELOAD_BUFFER_IMAGE, 0, 0);
}

void FrameGraphHost::applyOrigin(int x, int y) {
    // Without a relative page the picked origin is dropped.
    if (CTabRelative* relative = relativePageOf(m_frame.GetActiveView())) {
        relative->applyPickedOrigin(static_cast<float>(x), static_cast<float>(y));
    }
}

void FrameGraphHost::graphsChanged() {
    frameHosts().remoteLinks().graphResultsChanged();
}

} // namespace lumetra::shell
