/*
 * Connects the frame pipeline to the measure, set-up and display pages. takePages stores their
 * pointers once per run, and the later calls use these instead of searching the view again.
 * Records pass through by reference: the pages measure or show them, or write settings and results
 * into them. The steps that write into a record hold the current-image lock meanwhile.
 */
#include "shell/FrameProcessingHost.h"

#include "analysis/DivergenceModel.h"
#include "analysis/RelativeModel.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "shell/CMainFrame.h"
#include "shell/FramePages.h"

namespace lumetra::shell {

// Stores the addresses of the pages' atomics, not their values, so a focal length or origin
// changed during a run is picked up by the next fillResults. The pages must therefore outlive this
// struct's use.
OptionPageValues OptionPageValues::of(CLumetraView* view) {
    OptionPageValues values;
    if (const CTabDivergence* divergence = divergencePageOf(view)) {
        values.focalLength = &divergence->model().focalLength();
    }
    if (const CTabRelative* relative = relativePageOf(view)) {
        values.originX = &relative->model().origin().x;
        values.originY = &relative->model().origin().y;
    }
    return values;
}

// Each value is loaded at the moment of use. The two origin coordinates are separate atomics, so
// they are not read as one unit.
void OptionPageValues::fillResults(CImageRecord& record) const {
    if (focalLength != nullptr) {
        lumetra::analysis::DivergenceModel::FillImageRecord(record, focalLength->load());
    }
    if (originX != nullptr && originY != nullptr) {
        lumetra::analysis::RelativeModel::FillImageRecord(record, originX->load(), originY->load());
    }
}

// Every pointer is assigned anew, so a page that has gone since the last run becomes null here and
// its steps are skipped.
void FrameProcessingHost::takePages(CCameraDevice* camera) {
    CLumetraView* view = m_frame.GetActiveView();
    m_camera = camera;
    m_measure = measurePageOf(view);
    m_setup = setupPageOf(view);
    m_view2D = m_frame.tab2D();
    m_view3D = m_frame.tab3D();
    // The thread reads the focal length and the origin in force as the pages keep them.
    m_optionValues = OptionPageValues::of(view);
}

bool FrameProcessingHost::measurePageExists() const {
    return m_measure != nullptr;
}

// Compared with an atomic, so the pipeline can ask without taking a lock.
bool FrameProcessingHost::m2ExposureShown(int entry) const {
    return entry == m_frame.acquisition().m_m2ShownExposureEntry.load();
}

void FrameProcessingHost::resizeAnalysisGrid(float pixelSize, int width, int height) {
    if (m_measure != nullptr) {
        m_measure->ResizeAlgorithm(pixelSize, width, height);
    }
}

void FrameProcessingHost::computeMeasurements(const CImageRecord& record, std::uint64_t source,
                                              PixelRunSummary* runs) {
    if (m_measure != nullptr) {
        m_measure->ComputeMeasurements(record, source,
                                       lumetra::analysis::MeasureModel::Cells::InPlace, runs);
    }
}

void FrameProcessingHost::keepAnalysisCells() {
    if (m_measure != nullptr) {
        m_measure->KeepCells();
    }
}

// Without a measure page the answer is 0, the same as for an image with no saturation.
float FrameProcessingHost::measuredPeakSaturation() const {
    return m_measure != nullptr ? m_measure->model().results().peakSaturation : 0.0f;
}

void FrameProcessingHost::show3D(const CImageRecord& record, bool pageHidden) {
    if (m_view3D != nullptr) {
        m_view3D->SetImage(record, pageHidden, true);
    }
}

void FrameProcessingHost::show2D(const CImageRecord& record, bool highResolution) {
    if (m_view2D != nullptr) {
        m_view2D->SetImage(record, highResolution, true);
    }
}

void FrameProcessingHost::takeSettingsSnapshot(CImageRecord& record) {
    if (m_setup != nullptr) {
        // This is a plain std::mutex, which a thread must not lock twice: the caller must not
        // already hold it, and GetSettingsSnapshot must not take it.
        const auto lock = m_frame.acquisition().lockCurrentImage();
        m_setup->GetSettingsSnapshot(record);
    }
}

void FrameProcessingHost::fillResults(CImageRecord& record) {
    if (m_measure != nullptr) {
        const auto lock = m_frame.acquisition().lockCurrentImage();
        // The measured results go in first, because the divergence and relative values are worked
        // out from the record's own results. Both steps share one lock, so nobody who takes it
        // sees the record half filled. Without a measure page neither step runs, even if the
        // option pages exist.
        m_measure->FillImageRecord(record);
        m_optionValues.fillResults(record);
    }
}

void FrameProcessingHost::setProfileBits(int bits) {
    m_frame.setProfileBits(bits);
}

// Posts the notice to the frame instead of handling the end of the background capture here.
void FrameProcessingHost::backgroundTaken() {
    m_frame.postBackgroundCaptureEnded();
}

void FrameProcessingHost::dataLoggingTick() {
    m_frame.acquisition().logProcessedFrame();
}

// The M2 step is the frame's own and uses none of the pages stored here, so it runs even when all
// of them are null.
void FrameProcessingHost::computeM2Beams() {
    m_frame.RunM2Step();
}

} // namespace lumetra::shell
