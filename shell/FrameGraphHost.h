#pragma once

#include "analysis/GraphPageHost.h"

class CMainFrame;

namespace lumetra::shell {

// The crosshair and tracking pages' view of the main frame. GUI thread only.
class FrameGraphHost : public lumetra::analysis::GraphPageHost {
public:
    explicit FrameGraphHost(CMainFrame& frame) : m_frame(frame) {}

    bool capturing() const override;
    int bufferedImages() const override;
    bool animating() const override;
    bool relativeModeOn() const override;
    bool fourMegapixelSensor() const override;
    double displayScale() const override;
    void reloadBufferImage() override;
    void applyOrigin(int x, int y) override;
    void graphsChanged() override;

private:
    CMainFrame& m_frame;
};

} // namespace lumetra::shell
