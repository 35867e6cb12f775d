#pragma once

#include <cstdint>

class CImageRecord;
struct PixelRunSummary;

// What the per-frame pipeline needs from the rest of the program: the measurement, the displays,
// the settings pages, logging and M2. The main frame implements it; every call comes from the
// processing thread, and an implementation that needs the GUI thread goes there by the message
// call. A call that writes into the record holds ProcessingState::m_currentImageMutex while it
// writes, and never across a message call.
class FramePipelineHost {
public:
    virtual ~FramePipelineHost() = default;

    // The measure page exists, so the analysis may run.
    virtual bool measurePageExists() const = 0;
    // Sizes the beam-profile grid of the measurement for the record about to be measured.
    virtual void resizeAnalysisGrid(float pixelSize, int width, int height) = 0;
    // One analysis pass; its results reach the frame as messages. Both passes over one frame
    // give the same nonzero `source`, and no other pixels ever get it (see
    // CVuveZavfileAlgorithm::LoadImage), so the second pass need not load the grid again. The
    // analysis may go on reading the record's pixels where they are after the pass: the pipeline
    // leaves that array unchanged until it calls keepAnalysisCells. `runs`, when not null, holds
    // the row runs the conversion made of exactly these pixels, unchanged since: the analysis
    // takes them instead of reading the whole frame for them.
    virtual void computeMeasurements(const CImageRecord& record, std::uint64_t source,
                                     PixelRunSummary* runs) = 0;
    // The pixels the analysis reads in place are about to change or go: it takes a copy.
    virtual void keepAnalysisCells() = 0;
    // The peak saturation (%) the measure page shows, read by the video trigger.
    virtual float measuredPeakSaturation() const = 0;

    // Whether the M2 beams page shows this exposure entry (multiple-exposure mode only).
    virtual bool m2ExposureShown(int entry) const = 0;
    virtual void show3D(const CImageRecord& record, bool pageHidden) = 0;
    virtual void show2D(const CImageRecord& record, bool highResolution) = 0;

    // The set-up page's acquisition settings into the record.
    virtual void takeSettingsSnapshot(CImageRecord& record) = 0;
    // The measurement settings and results, the divergence and the relative positions.
    virtual void fillResults(CImageRecord& record) = 0;
    // The record's bit depth to the two crosshair profile graphs.
    virtual void setProfileBits(int bits) = 0;

    // A background capture has ended (the wait notice goes).
    virtual void backgroundTaken() = 0;
    virtual void dataLoggingTick() = 0;
    virtual void computeM2Beams() = 0;
};
