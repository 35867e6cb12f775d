#pragma once

#include <cstdint>

class CImageRecord;

// What the per-frame pipeline needs from the rest of the program: the measurement, the displays,
// the settings pages, logging and M2. The main frame implements it; every call comes from the
// processing thread, and an implementation that needs the GUI thread goes there by the message
// call. The defaults do nothing, so a subsystem that is not there is simply skipped. A call that
// writes into the record holds ProcessingState::m_currentImageMutex while it writes, and never
// across a message call.
class FramePipelineHost {
public:
    virtual ~FramePipelineHost() = default;

    // The measure page exists, so the analysis may run.
    virtual bool measurePageExists() const { return false; }
    // Sizes the beam-profile grid of the measurement for the record about to be measured.
    virtual void resizeAnalysisGrid(float /*pixelSize*/, int /*width*/, int /*height*/) {}
    // One analysis pass; its results reach the frame as messages. Both passes over one frame
    // give the same nonzero `source`, and no other pixels ever get it (see
    // CVuveZavfileAlgorithm::LoadImage), so the second pass need not load the grid again. The
    // analysis may go on reading the record's pixels where they are after the pass: the pipeline
    // leaves that array unchanged until it calls keepAnalysisCells.
    virtual void computeMeasurements(const CImageRecord& /*record*/, std::uint64_t /*source*/) {}
    // The pixels the analysis reads in place are about to change or go: it takes a copy.
    virtual void keepAnalysisCells() {}
    // The peak saturation (%) the measure page shows, read by the video trigger.
    virtual float measuredPeakSaturation() const { return 0.0f; }

    // Whether the M2 beams page shows this exposure entry (multiple-exposure mode only).
    virtual bool m2ExposureShown(int /*entry*/) const { return true; }
    virtual void show3D(const CImageRecord& /*record*/, bool /*pageHidden*/) {}
    virtual void show2D(const CImageRecord& /*record*/, bool /*highResolution*/) {}

    // The set-up page's acquisition settings into the record.
    virtual void takeSettingsSnapshot(CImageRecord& /*record*/) {}
    // The measurement settings and results, the divergence and the relative positions.
    virtual void fillResults(CImageRecord& /*record*/) {}
    // The record's bit depth to the two crosshair profile graphs.
    virtual void setProfileBits(int /*bits*/) {}

    // A background capture has ended (the wait notice goes).
    virtual void backgroundTaken() {}
    virtual void dataLoggingTick() {}
    virtual void computeM2Beams() {}
};
