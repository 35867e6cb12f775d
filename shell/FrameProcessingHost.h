#pragma once

#include "camera/FramePipelineHost.h"

#include <atomic>

class CCameraDevice;
class CImageRecord;
class CLumetraView;
class CMainFrame;
class CTab2D;
class CTab3D;
class CTabCamSetup;
class CTabMeasure;

namespace lumetra::shell {

// The focal length and the origin in force, as the divergence and relative-position pages keep
// them (shared values any thread may read); null for a page that is not there.
struct OptionPageValues {
    const std::atomic<float>* focalLength = nullptr;
    const std::atomic<float>* originX = nullptr;
    const std::atomic<float>* originY = nullptr;

    static OptionPageValues of(CLumetraView* view);
    // The record's divergence and relative values from its own results with these.
    void fillResults(CImageRecord& record) const;
};

// The per-frame pipeline's view of the program while the processing thread runs: the camera and
// the pages the thread works with, taken on the GUI thread before it starts, and the frame's own
// steps (logging, M2, the background notice). A page that is not there is skipped.
class FrameProcessingHost final : public FramePipelineHost {
public:
    explicit FrameProcessingHost(CMainFrame& frame) : m_frame(frame) {}

    // GUI thread, while no processing thread runs.
    void takePages(CCameraDevice* camera);
    CCameraDevice* camera() const { return m_camera; }
    CTabMeasure* measurePage() const { return m_measure; }
    const OptionPageValues& optionPageValues() const { return m_optionValues; }

    bool measurePageExists() const override;
    void resizeAnalysisGrid(float pixelSize, int width, int height) override;
    void computeMeasurements(const CImageRecord& record, std::uint64_t source,
                             PixelRunSummary* runs) override;
    void keepAnalysisCells() override;
    float measuredPeakSaturation() const override;
    bool m2ExposureShown(int entry) const override;
    void show3D(const CImageRecord& record, bool pageHidden) override;
    void show2D(const CImageRecord& record, bool highResolution) override;
    void takeSettingsSnapshot(CImageRecord& record) override;
    void fillResults(CImageRecord& record) override;
    void setProfileBits(int bits) override;
    void backgroundTaken() override;
    void dataLoggingTick() override;
    void computeM2Beams() override;

private:
    CMainFrame& m_frame;
    CCameraDevice* m_camera = nullptr;
    CTabMeasure* m_measure = nullptr;
    CTabCamSetup* m_setup = nullptr;
    CTab2D* m_view2D = nullptr;
    CTab3D* m_view3D = nullptr;
    OptionPageValues m_optionValues;
};

} // namespace lumetra::shell
