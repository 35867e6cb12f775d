#pragma once

#include <cstdint>

namespace lumetra::remote {

enum class RemoteCaptureAction { None, Start, Stop };

// What the frame does with UM_REMOTE_CAPTURE (wParam 0: the processing thread ended the
// acquisition, 1: a start request, 2: a stop request). A start request only ever starts and a
// stop request only ever stops, so a remote client or a multi-camera master can repeat either
// without toggling capture. Starts are taken only while a remote link is active (the remote
// pipeline or the multi-camera slave); while both are active only a stop request stops.
constexpr RemoteCaptureAction remoteCaptureAction(std::uintptr_t wParam, bool capturing,
                                                  bool pipelineActive, bool multiCamSlave) {
    if (capturing) {
        if (wParam == 1 || (pipelineActive && multiCamSlave && wParam != 2)) {
            return RemoteCaptureAction::None;
        }
        return RemoteCaptureAction::Stop;
    }
    if (wParam == 1 && (pipelineActive || multiCamSlave)) {
        return RemoteCaptureAction::Start;
    }
    return RemoteCaptureAction::None;
}

} // namespace lumetra::remote
