#pragma once

#include "analysis/GraphPageHost.h"

namespace lumetra::test {

// A crosshair or tracking page's host with nothing captured or buffered, at display scale 1.
struct NullGraphPageHost : analysis::GraphPageHost {
    bool capturing() const override { return false; }
    int bufferedImages() const override { return 0; }
    bool animating() const override { return false; }
    bool relativeModeOn() const override { return false; }
    bool fourMegapixelSensor() const override { return true; }
    double displayScale() const override { return 1.0; }
    void reloadBufferImage() override {}
    void applyOrigin(int, int) override {}
    void graphsChanged() override {}
};

} // namespace lumetra::test
