#pragma once

#include "camera/FramePipelineHost.h"

namespace lumetra::test {

// A per-frame pipeline's host with none of the program's other parts: no measure page, nothing
// displayed or logged, every M2 exposure entry shown.
struct NullFramePipelineHost : FramePipelineHost {
    bool measurePageExists() const override { return false; }
    void resizeAnalysisGrid(float, int, int) override {}
    void computeMeasurements(const CImageRecord&, std::uint64_t, PixelRunSummary*) override {}
    void keepAnalysisCells() override {}
    float measuredPeakSaturation() const override { return 0.0f; }
    bool m2ExposureShown(int) const override { return true; }
    void show3D(const CImageRecord&, bool) override {}
    void show2D(const CImageRecord&, bool) override {}
    void takeSettingsSnapshot(CImageRecord&) override {}
    void fillResults(CImageRecord&) override {}
    void setProfileBits(int) override {}
    void backgroundTaken() override {}
    void dataLoggingTick() override {}
    void computeM2Beams() override {}
};

} // namespace lumetra::test
