#include "camera/FramePipeline.h"

#include "analysis/CVuveZavfileAlgorithm.h"
#include "camera/CCameraDevice.h"
#include "camera/FramePipelineHost.h"
#include "camera/ProcessingState.h"

#include <algorithm>
#include <cstring>
#include <utility>

CameraRect FramePipeline::CropRectangle(const CCameraDevice& camera) {
    return camera.m_pendingArea.empty() ? camera.m_area : camera.m_pendingArea;
}

void FramePipeline::CropInto(const CImageRecord& sensor, int sensorHeight, const CameraRect& area,
                             CImageRecord& out) {
    const int width = sensor.m_width;
    const int height = std::min(sensorHeight, sensor.m_height);
    // The set-up page keeps the area on the sensor; an area that is not is cut to it, so the
    // copy never reads outside the converted frame.
    CameraRect r{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width),
                 std::min(area.bottom, height)};
    if (r.empty()) {
        r = {0, 0, width, height};
    }
    const int w = r.width();
    const int h = r.height();
    if (out.m_width != w || out.m_height != h ||
        out.m_pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
        out.Resize(w, h);
    }
    const std::int32_t* src = sensor.m_pixels.data();
    std::int32_t* dest = out.m_pixels.data();
    // Rows of the area count upward from the bottom edge of the sensor.
    const int firstRow = height - r.bottom;
    for (int d = 0; d < h; ++d) {
        std::memcpy(dest + static_cast<std::size_t>(d) * w,
                    src + static_cast<std::size_t>(firstRow + d) * width + r.left,
                    static_cast<std::size_t>(w) * sizeof(std::int32_t));
    }
}

bool FramePipeline::SubtractBackground(CImageRecord& record, const CImageRecord& background) {
    // Only a background loaded from a file can differ in size or depth (the set-up page locks
    // the geometry and the bit depth while subtraction is on); such a frame is left as it is.
    if (background.m_width != record.m_width || background.m_height != record.m_height ||
        background.m_bits != record.m_bits ||
        background.m_pixels.size() != record.m_pixels.size()) {
        return false;
    }
    std::int32_t* p = record.m_pixels.data();
    const std::int32_t* b = background.m_pixels.data();
    const std::size_t n = record.m_pixels.size();
    for (std::size_t k = 0; k < n; ++k) {
        p[k] -= b[k];
    }
    return true;
}

void FramePipeline::ApplyFilters(CImageRecord& record, bool smoothing, bool despeckle) {
    if (smoothing && !record.m_optSmoothing) {
        record.Smooth3x3();
        record.m_optSmoothing = true;
    }
    if (despeckle && !record.m_optDespeckle) {
        record.Smooth9x9();
        record.m_optDespeckle = true;
    }
}

bool FramePipeline::convertAndCrop(CCameraDevice& camera, ProcessingState& state,
                                   bool& wholeFrame) {
    CImageRecord& current = state.m_currentImage;
    wholeFrame = false;
    const int sensorHeight = SensorHeight();
    const CameraRect whole{0, 0, CCameraDevice::kSensorWidth, sensorHeight};
    const auto cropNeeded = [&] {
        return camera.m_areaActive && !(CropRectangle(camera) == whole);
    };
    bool converted = false;
    if (!cropNeeded()) {
        // The common case goes straight into the working record: no 16 MB copy.
        switch (camera.ConvertWholeFrame(current)) {
        case CCameraDevice::WholeFrame::Converted:
            converted = true;
            break;
        case CCameraDevice::WholeFrame::NoFrame:
            return false;
        case CCameraDevice::WholeFrame::Partial:
            break;
        }
    }
    if (converted) {
        // The active area may have been handed over while the frame was converted.
        if (cropNeeded()) {
            // Only the image moves aside; the record keeps its other members.
            std::swap(m_sensor.m_pixels, current.m_pixels);
            std::swap(m_sensor.m_width, current.m_width);
            std::swap(m_sensor.m_height, current.m_height);
            std::swap(m_sensor.m_pixelCount, current.m_pixelCount);
            copyFrameSettings(current, m_sensor);
            CropInto(m_sensor, sensorHeight, CropRectangle(camera), current);
        } else {
            wholeFrame = true;
        }
    } else {
        if (!camera.ConvertFrame(m_sensor)) {
            return false;
        }
        if (cropNeeded()) {
            CropInto(m_sensor, sensorHeight, CropRectangle(camera), current);
        } else {
            if (current.m_width != m_sensor.m_width || current.m_height != m_sensor.m_height) {
                current.Resize(m_sensor.m_width, m_sensor.m_height);
            }
            // Same size: the copy reuses the record's pixel array.
            current.m_pixels = m_sensor.m_pixels;
        }
        copyFrameSettings(m_sensor, current);
    }
    // A fresh frame has been through no filter yet.
    current.m_optSmoothing = false;
    current.m_optDespeckle = false;
    current.m_optBackgroundSubtracted = false;
    return true;
}

void FramePipeline::copyFrameSettings(const CImageRecord& from, CImageRecord& to) {
    to.m_pixelSize = from.m_pixelSize;
    to.m_bits = from.m_bits;
    to.m_exposureMs = from.m_exposureMs;
    to.m_autoExposure = from.m_autoExposure;
    if (to.m_serialNumber != from.m_serialNumber) {
        to.m_serialNumber = from.m_serialNumber;
    }
}

void FramePipeline::takeBackground(ProcessingState& state) {
    std::lock_guard lock(state.m_currentImageMutex);
    state.m_backgroundImage = state.m_currentImage;
    // The mean of the frames the buffer really holds: a frame the video trigger kept out must
    // not count as a dark one.
    const int n = std::min(kBackgroundFrames, state.m_imageBuffer.GetCount());
    if (n > 0) {
        state.m_imageBuffer.Average(state.m_backgroundImage, n, CImageBuffer::Rounding::Nearest);
    }
    state.m_currentImage.m_optBackgroundSubtracted = true;
}

void FramePipeline::Finish(ProcessingState& state) {
    std::lock_guard lock(state.m_currentImageMutex);
    state.m_imageBuffer.SettlePending();
    // Once stopped the image buffer is the user's (cleared, resized, loaded): before it drops its
    // records the averaging ring takes its frames (ReleaseImageBuffer). A copy here would double
    // the memory of a full buffer for as long as the capture stays stopped.
}

void FramePipeline::ReleaseImageBuffer(ProcessingState& state) {
    std::lock_guard lock(state.m_currentImageMutex);
    if (state.m_averagingFramesInImageBuffer) {
        state.m_averagingFramesInImageBuffer = false;
        state.m_averagingBuffer.TakeLatestFrom(state.m_imageBuffer, CImageBuffer::Take::Move);
    }
}

void FramePipeline::takeAveragingFrames(ProcessingState& state) {
    if (state.m_averagingFramesInImageBuffer) {
        state.m_averagingFramesInImageBuffer = false;
        state.m_averagingBuffer.TakeLatestFrom(state.m_imageBuffer);
    }
}

void FramePipeline::addUnaveraged(ProcessingState& state, const CImageRecord& current,
                                  bool buffered) {
    // While the video trigger is on some frames stay out of the image buffer; otherwise it holds
    // every frame as the ring would, and at least as many: no copy.
    const bool imageBufferHoldsTheFrames =
        buffered && !state.m_videoTrigger.load() &&
        state.m_imageBuffer.GetCapacity() >= state.m_averagingBuffer.GetCapacity();
    if (!imageBufferHoldsTheFrames) {
        takeAveragingFrames(state);
        state.m_averagingBuffer.Add(current);
    } else if (!state.m_averagingFramesInImageBuffer) {
        state.m_averagingFramesInImageBuffer = true;
        // Its own copies are the image buffer's frames too; their memory goes.
        state.m_averagingBuffer.SetCapacity(state.m_averagingBuffer.GetCapacity());
    }
}

// --- The frame's road ----------------------------------------------------------------------------

FrameResult FramePipeline::Process(CCameraDevice& camera, ProcessingState& state,
                                   FramePipelineHost& host) {
    if (!camera.m_newFrame) {
        return FrameResult::NoNewFrame;
    }
    Road road{camera, state, host, state.m_m2AccessoryMode != 0};
    {
        // Readers of the working record wait until it holds the new frame as it is measured.
        std::lock_guard lock(state.m_currentImageMutex);
        bool asConverted = false;
        if (!convert(road, asConverted)) {
            return FrameResult::NoNewFrame;
        }
        orientAndFilter(road, asConverted);
    }
    average(road);
    measure(road, 1);
    road.held = videoTriggerHolds(road);
    if (!road.held) {
        bufferAndDisplay(road);
    }
    keepUnaveraged(road);
    measure(road, 2);
    state.m_analysisPass = 0;
    stampRecord(road);
    takeBackgroundWhenDue(road);
    log(road);
    m2Step(road);
    return FrameResult::Processed;
}

bool FramePipeline::Road::analysisMayRun() const {
    return !state.m_stopRequested && !m2Mode && host.measurePageExists();
}

bool FramePipeline::convert(Road& road, bool& asConverted) {
    // The analysis reads the last frame's pixels in place. They stay untouched in the image
    // buffer's slot they move to below until this frame's analysis reads its own; but this frame
    // is converted over them when no slot takes them, and a frame that is not measured leaves
    // them to be overwritten later.
    CImageBuffer& buffer = road.state.m_imageBuffer;
    if (!buffer.HasLentFrame() || !road.analysisMayRun()) {
        road.host.keepAnalysisCells();
    }
    // The last frame's pixels go into the image buffer's slot, and this frame is converted into
    // the slot's old array: no copy.
    CImageBuffer::SlotLoan loan(buffer, road.state.m_currentImage);
    // The frame may have been dropped since the check (a restart): then the loan gives the array
    // back and nothing changes, rather than the last frame being buffered and logged again.
    if (!convertAndCrop(road.camera, road.state, asConverted)) {
        return false;
    }
    loan.commit();
    return true;
}

void FramePipeline::orientAndFilter(Road& road, bool asConverted) {
    CImageRecord& current = road.state.m_currentImage;
    // Whether the record holds the conversion's pixels as they came, untouched by any step.
    if (road.camera.OrientImage(current, m_oriented)) {
        asConverted = false;
    }
    if (road.state.m_subtractBackground) {
        current.m_optBackgroundSubtracted =
            SubtractBackground(current, road.state.m_backgroundImage);
        asConverted = asConverted && !current.m_optBackgroundSubtracted;
    }
    ApplyFilters(current, road.state.m_smoothing != 0, road.state.m_despeckle != 0);
    asConverted = asConverted && !current.m_optSmoothing && !current.m_optDespeckle;
    // The conversion tracked the peak of its pixels as it wrote them; changed pixels are read
    // again. The same holds for the row runs it made for the analysis.
    road.camera.TrackPeak(current, asConverted);
    road.runs = road.camera.ConvertedRuns(current, asConverted);
}

void FramePipeline::average(Road& road) {
    ProcessingState& state = road.state;
    const CImageRecord& current = state.m_currentImage;
    if (!state.m_stopRequested) {
        road.host.resizeAnalysisGrid(current.m_pixelSize, current.m_width, current.m_height);
    }
    road.averaging = road.camera.m_averaging;
    if (road.averaging != 0) {
        // The average replaces the pixels the runs describe.
        road.runs = nullptr;
        std::lock_guard lock(state.m_currentImageMutex);
        takeAveragingFrames(state);
        state.m_averagingBuffer.AddAveraged(state.m_currentImage, road.averaging);
    }
    // Both passes measure these pixels; nothing changes them in between.
    road.source = CVuveZavfileAlgorithm::NewImageSource();
}

void FramePipeline::measure(Road& road, int pass) {
    if (road.analysisMayRun()) {
        road.state.m_analysisPass = pass;
        // The first pass takes the runs; the second loads nothing.
        road.host.computeMeasurements(road.state.m_currentImage, road.source,
                                      pass == 1 ? road.runs : nullptr);
        road.runs = nullptr;
    }
}

bool FramePipeline::videoTriggerHolds(Road& road) {
    ProcessingState& state = road.state;
    const bool held = state.videoTriggerHolds(road.host.measuredPeakSaturation());
    state.m_videoTriggerPassed = !held && state.m_videoTrigger.load();
    return held;
}

void FramePipeline::bufferAndDisplay(Road& road) {
    ProcessingState& state = road.state;
    CImageRecord& current = state.m_currentImage;
    // Nothing changes the pixels until the next frame, which moves them in. The record is taken
    // apart for a moment meanwhile, so readers of the current image wait for it.
    {
        std::lock_guard lock(state.m_currentImageMutex);
        state.m_imageBuffer.Lend(current);
    }
    state.m_bufferDisplayDirty = 1;
    const bool otherExposureShown =
        state.m_m2MultiExposure && !road.host.m2ExposureShown(state.m_m2ExposureIndex);
    if (otherExposureShown) {
        return;
    }
    const bool page3D = state.m_3dPageActive != 0;
    if (page3D || state.m_3dRefreshNormalize || state.m_3dRefreshFilters) {
        state.m_3dRefreshNormalize = 0;
        state.m_3dRefreshFilters = 0;
        road.host.show3D(current, !page3D);
    }
    road.host.show2D(current, state.m_2dHighResolution != 0);
}

void FramePipeline::keepUnaveraged(Road& road) {
    if (road.averaging == 0) {
        std::lock_guard lock(road.state.m_currentImageMutex);
        addUnaveraged(road.state, road.state.m_currentImage, !road.held);
    }
}

void FramePipeline::stampRecord(Road& road) {
    ProcessingState& state = road.state;
    CImageRecord& current = state.m_currentImage;
    if (!state.m_stopRequested) {
        road.host.takeSettingsSnapshot(current);
    }
    if (!road.m2Mode && !state.m_stopRequested) {
        road.host.fillResults(current);
    }
    road.host.setProfileBits(current.m_bits);
    CCameraDevice& camera = road.camera;
    if (camera.m_registersApplied) {
        if (!camera.m_settleFirst) {
            camera.m_settleFirst = 1;
        } else if (!camera.m_settleSecond) {
            camera.m_settleSecond = 1;
        }
    }
    if (road.averaging != 0 && state.m_m2MultiExposure) {
        ++state.m_m2FrameCounter;
    }
}

void FramePipeline::takeBackgroundWhenDue(Road& road) {
    ProcessingState& state = road.state;
    if (state.m_backgroundCountdown > 0 && state.FrameCountsForBackground(road.averaging) &&
        --state.m_backgroundCountdown == 0) {
        takeBackground(state);
        state.m_subtractBackground = 1;
        state.m_haveBackground = 1;
        road.host.backgroundTaken();
    }
}

void FramePipeline::log(Road& road) {
    if (road.state.m_logging && !road.held) {
        road.host.dataLoggingTick();
    }
    road.state.m_bufferDisplayDirty = 1;
}

void FramePipeline::m2Step(Road& road) {
    if (!road.m2Mode) {
        return;
    }
    ProcessingState& state = road.state;
    // With several exposures the step waits for a whole averaged run of frames.
    if (state.m_m2MultiExposure && state.m_m2FrameCounter < road.averaging) {
        return;
    }
    state.m_m2FrameCounter = 0;
    road.host.computeM2Beams();
}
