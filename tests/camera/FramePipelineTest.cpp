// The road of one frame: first the steps on small hand-made records, then whole frames of the
// simulated camera through FramePipeline::Process with a recording host.
#include "camera/FramePipeline.h"
#include "analysis/MeasureModel.h"
#include "camera/CCameraDevice.h"
#include "camera/FramePipelineHost.h"
#include "camera/ProcessingState.h"
#include "platform/NamedEvent.h"
#include "tests/camera/SimulatedCameraTest.h"

#include "tests/support/CaseNames.h"
#include "tests/support/NullFramePipelineHost.h"
#include "tests/support/NullMeasureHost.h"

#include "resources/TabMeasureIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace {

using namespace std::chrono_literals;
using lumetra::platform::NamedEvent;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SensorKind;

CImageRecord ramp(int width, int height, int start = 1) {
    CImageRecord r;
    r.Resize(width, height);
    std::iota(r.m_pixels.begin(), r.m_pixels.end(), start);
    return r;
}

int at(const CImageRecord& r, int row, int column) {
    return r.m_pixels[static_cast<std::size_t>(row) * r.m_width + column];
}

// --- Steps on small records
// -----------------------------------------------------------------------

struct CropCase {
    CameraRect area;
    int width, height;
    int firstSourceRow, firstSourceColumn;
};

class CropSteps : public ::testing::TestWithParam<CropCase> {};

// An 8 x 6 "sensor" whose pixel (r, c) holds 1 + 8r + c.
TEST_P(CropSteps, RowsCountFromTheBottomAndStayOnTheSensor) {
    const auto& c = GetParam();
    const CImageRecord sensor = ramp(8, 6);
    CImageRecord out;
    FramePipeline::CropInto(sensor, 6, c.area, out);
    ASSERT_EQ(out.m_width, c.width);
    ASSERT_EQ(out.m_height, c.height);
    ASSERT_EQ(out.m_pixels.size(), static_cast<std::size_t>(c.width * c.height));
    for (int d = 0; d < c.height; ++d) {
        for (int k = 0; k < c.width; ++k) {
            ASSERT_EQ(at(out, d, k), at(sensor, c.firstSourceRow + d, c.firstSourceColumn + k))
                << "row " << d << " column " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Areas, CropSteps,
    ::testing::Values(
        // Bottom two rows of the area are the sensor's last two.
        CropCase{{2, 0, 5, 2}, 3, 2, 4, 2},
        // The top of the area at the sensor's top edge.
        CropCase{{0, 4, 8, 6}, 8, 2, 0, 0},
        // Past the sensor on every side: cut to the sensor, nothing read outside.
        CropCase{{-3, -2, 11, 9}, 8, 6, 0, 0},
        // An empty area keeps the whole image.
        CropCase{{4, 3, 4, 5}, 8, 6, 0, 0}),
    [](const auto& info) {
        const auto& c = info.param;
        return lumetra::test::caseName("area", c.area.left, c.area.top, c.area.right,
                                       c.area.bottom);
    });

TEST(BackgroundStep, SubtractsWithoutClampingAndRefusesAnotherSizeOrDepth) {
    CImageRecord frame = ramp(4, 3, 10);
    CImageRecord background = ramp(4, 3, 15);
    ASSERT_TRUE(FramePipeline::SubtractBackground(frame, background));
    EXPECT_TRUE(
        std::all_of(frame.m_pixels.begin(), frame.m_pixels.end(), [](int v) { return v == -5; }));

    CImageRecord other = ramp(3, 4, 15); // same pixel count, other shape
    CImageRecord kept = ramp(4, 3, 10);
    EXPECT_FALSE(FramePipeline::SubtractBackground(kept, other));
    EXPECT_EQ(kept.m_pixels, ramp(4, 3, 10).m_pixels);

    CImageRecord tenBit = ramp(4, 3, 15); // same size, counts of another scale
    tenBit.m_bits = 10;
    EXPECT_FALSE(FramePipeline::SubtractBackground(kept, tenBit));
    EXPECT_EQ(kept.m_pixels, ramp(4, 3, 10).m_pixels);
}

TEST(FilterStep, AFilteredRecordIsNotFilteredAgain) {
    CImageRecord record;
    record.Resize(11, 11);
    record.m_pixels[5 * 11 + 5] = 8100;
    CImageRecord once = record;
    once.Smooth3x3();
    once.Smooth9x9();

    FramePipeline::ApplyFilters(record, true, true);
    EXPECT_EQ(record.m_pixels, once.m_pixels);
    EXPECT_TRUE(record.m_optSmoothing);
    EXPECT_TRUE(record.m_optDespeckle);
    // Shown again (buffer navigation) with the same options: unchanged.
    FramePipeline::ApplyFilters(record, true, true);
    EXPECT_EQ(record.m_pixels, once.m_pixels);

    // A filter switched on later is applied once.
    CImageRecord smoothed = ramp(5, 5);
    FramePipeline::ApplyFilters(smoothed, true, false);
    CImageRecord expected = smoothed;
    expected.Smooth9x9();
    FramePipeline::ApplyFilters(smoothed, true, true);
    EXPECT_EQ(smoothed.m_pixels, expected.m_pixels);
}

// --- Whole frames of the simulated camera
// ---------------------------------------------------------

// Records what the pipeline asks of the rest of the program. Like the program's analysis it reads
// the pixels it measured where they are until told to keep them: it notes whether they changed
// before that.
struct RecordingHost : lumetra::test::NullFramePipelineHost {
    bool measurePageExists() const override { return true; }
    void computeMeasurements(const CImageRecord& record, std::uint64_t source,
                             PixelRunSummary* runs) override {
        ++measurements;
        checkCellsRead();
        cellsRead = record.m_pixels.data();
        pixelsRead = record.m_pixels;
        if (model != nullptr) {
            model->ComputeMeasurements(record, source,
                                       lumetra::analysis::MeasureModel::Cells::InPlace, runs);
            runsGiven += runs != nullptr ? 1 : 0;
            runsTaken += runs != nullptr && !runs->valid ? 1 : 0;
        }
    }
    void keepAnalysisCells() override {
        if (model != nullptr) {
            model->KeepCells();
        }
        checkCellsRead();
        keeps += cellsRead != nullptr ? 1 : 0;
        cellsRead = nullptr;
    }
    void checkCellsRead() {
        if (cellsRead != nullptr && !std::equal(pixelsRead.begin(), pixelsRead.end(), cellsRead)) {
            ++cellsChanged;
        }
    }
    float measuredPeakSaturation() const override { return saturation; }
    void show3D(const CImageRecord&, bool) override { ++shown3D; }
    void show2D(const CImageRecord&, bool) override { ++shown2D; }
    void takeSettingsSnapshot(CImageRecord&) override { ++snapshots; }
    void fillResults(CImageRecord&) override { ++fills; }
    void backgroundTaken() override { ++backgrounds; }
    void dataLoggingTick() override { ++logLines; }
    void computeM2Beams() override { ++m2Steps; }
    bool m2ExposureShown(int entry) const override { return entry == shownEntry; }

    float saturation = 50.0f;
    // The exposure entry the M2 beams page shows.
    int shownEntry = 0;
    int measurements = 0, shown3D = 0, shown2D = 0, snapshots = 0, fills = 0;
    int backgrounds = 0, logLines = 0, m2Steps = 0;
    // The pixels last measured, where they are and as they were; the copies kept of them, and the
    // changes seen before a keep.
    const std::int32_t* cellsRead = nullptr;
    std::vector<std::int32_t> pixelsRead;
    int keeps = 0, cellsChanged = 0;
    // When set, the measurement itself, as the program's host makes it; the passes given the
    // conversion's row runs, and those that took them.
    lumetra::analysis::MeasureModel* model = nullptr;
    int runsGiven = 0, runsTaken = 0;
};

std::vector<float> resultFigures(const lumetra::analysis::MeasureResults& r) {
    return {r.majorDiameter,
            r.minorDiameter,
            r.effectiveDiameter,
            r.ellipticity,
            r.orientation,
            r.centroidX,
            r.centroidY,
            r.peakX,
            r.peakY,
            r.peakSaturation,
            r.peakToAverageX,
            r.peakToAverageY,
            r.dSigmaX,
            r.dSigmaY,
            r.meanDiameter,
            r.crosshairCenterX,
            r.crosshairCenterY,
            r.crosshairAngle};
}

class PipelineOnCamera : public SimulatedCameraTest {
protected:
    void SetUp() override { openCamera(beamScenario(40)); }

    // A 2-megapixel camera with an elliptical beam off the centre, without noise.
    static DeviceScenario beamScenario(double background) {
        DeviceScenario d;
        d.sensor = SensorKind::TwoMegapixel;
        d.beam.x = 356;
        d.beam.y = 830;
        d.beam.major = 120;
        d.beam.minor = 80;
        d.beam.countsPerMs = 1000;
        d.beam.background = background;
        d.beam.noise = 0;
        return d;
    }

    void startCapture() {
        NamedEvent::get("IMAGE_READY").reset();
        startGrabbing();
        m_camera.ApplyBinningMode();
        m_camera.SendRegisters();
        m_camera.StartAcquisition(false);
    }

    // Waits for the next frame, requests the one after (as the processing thread does) and
    // runs the pipeline on it.
    // A wake that finds no new frame (Process answers NoNewFrame and changes nothing) is waited
    // past, as the processing thread does: the grab thread signals again when it replaces a frame
    // left untaken past its hand-over limit, which a loaded machine reaches.
    void processNext() {
        for (;;) {
            ASSERT_TRUE(NamedEvent::get("IMAGE_READY").wait(60s)) << "no frame from the camera";
            m_camera.StartAcquisition(false);
            if (m_pipeline.Process(m_camera, m_state, m_host) == FrameResult::Processed) {
                return;
            }
        }
    }

    FramePipeline m_pipeline;
    RecordingHost m_host;
};

TEST_F(PipelineOnCamera, WithoutNewFrameNothingChanges) {
    m_state.m_currentImage = ramp(4, 4);
    m_state.m_logging = 1;
    EXPECT_EQ(m_pipeline.Process(m_camera, m_state, m_host), FrameResult::NoNewFrame);
    EXPECT_EQ(m_state.m_currentImage.m_pixels, ramp(4, 4).m_pixels);
    EXPECT_EQ(m_state.m_imageBuffer.GetCount(), 0);
    EXPECT_EQ(m_state.m_averagingBuffer.GetCount(), 0);
    EXPECT_EQ(m_host.measurements + m_host.shown2D + m_host.logLines + m_host.snapshots, 0);
}

TEST_F(PipelineOnCamera, ActiveAreaCropStartsAtTheRowAboveItsBottom) {
    // As the set-up page hands it over: taken by the next frame request.
    m_camera.m_area = {100, 0, 612, 512};
    m_camera.m_areaChanged = true;
    startCapture();
    processNext();
    ASSERT_TRUE(m_camera.m_areaActive);
    const CImageRecord& out = m_state.m_currentImage;
    const CImageRecord& sensor = m_pipeline.sensorImage();
    ASSERT_EQ(out.m_width, 512);
    ASSERT_EQ(out.m_height, 512);
    ASSERT_EQ(sensor.m_height, 1088);
    for (int d = 0; d < 512; ++d) {
        ASSERT_TRUE(std::equal(out.m_pixels.begin() + d * 512, out.m_pixels.begin() + (d + 1) * 512,
                               sensor.m_pixels.begin() + (576 + d) * 2048 + 100))
            << "row " << d;
    }
    // The beam (sensor row 830, column 356) lies at the record's row 254, column 256.
    const auto peak = std::max_element(out.m_pixels.begin(), out.m_pixels.end());
    const int index = static_cast<int>(peak - out.m_pixels.begin());
    EXPECT_NEAR(index / 512, 254, 2);
    EXPECT_NEAR(index % 512, 256, 2);
    EXPECT_GT(*peak, 900);
}

// The peak is tracked while a whole frame is converted; a step that changes the pixels after
// that must have them read again. Each frame's peak is checked against a fresh scan of the
// record's pixels as the pipeline left them.
TEST_F(PipelineOnCamera, ThePeakIsThatOfThePixelsAfterEveryStep) {
    struct Case {
        const char* step;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"none", [] {}},
        {"rotation by 180 degrees", [&] { m_camera.m_rotation = 180; }},
        {"background subtracted",
         [&] {
             CImageRecord background = m_state.m_currentImage;
             std::fill(background.m_pixels.begin(), background.m_pixels.end(), 7);
             m_state.m_backgroundImage = background;
             m_state.m_subtractBackground = 1;
         }},
        {"smoothing", [&] { m_state.m_smoothing = 1; }},
    };
    startCapture();
    processNext(); // a frame of the camera's size for the background
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.set();
        processNext();
        CImageRecord scanned = m_state.m_currentImage;
        CCameraDevice fresh;
        fresh.TrackPeak(scanned);
        EXPECT_EQ(m_state.m_currentImage.m_peakValue, scanned.m_peakValue);
        EXPECT_EQ(m_state.m_currentImage.m_peakIndex, scanned.m_peakIndex);
        EXPECT_EQ(m_camera.m_topIndices, fresh.m_topIndices);
        EXPECT_GT(scanned.m_peakValue, 900);
        m_camera.m_rotation = 0;
        m_state.m_subtractBackground = 0;
        m_state.m_smoothing = 0;
    }
}

// The conversion gathers each row's runs for the analysis as it writes the frame; they stand in
// for the analysis' own read only while no step has changed the pixels. A camera without
// background light, so that the 86 % circle closes. Each frame's results are checked against
// those of a second analysis fed copies of the same records, as the pipeline left them.
class PipelineOnDarkCamera : public PipelineOnCamera {
protected:
    void SetUp() override { openCamera(beamScenario(0)); }
};

TEST_F(PipelineOnDarkCamera, TheAnalysisIsThatOfThePixelsAfterEveryStep) {
    using namespace lumetra::res::measure;
    using lumetra::analysis::MeasureModel;
    lumetra::test::NullMeasureHost window;
    MeasureModel model{window};
    model.InitDialog();
    m_host.model = &model;
    lumetra::test::NullMeasureHost freshWindow;
    MeasureModel fresh{freshWindow};
    fresh.InitDialog();
    struct Case {
        const char* step;
        int definition;
        bool runsTaken;
        std::function<void()> set;
    };
    const Case cases[] = {
        // The first frame of a capture averaged with one of nothing: half its counts.
        {"averaging of two", kFourSigma, false, [&] { m_camera.m_averaging = 2; }},
        {"none", kFourSigma, true, [] {}},
        {"none, 86 %", kD86, true, [] {}},
        {"rotation by 180 degrees, 86 %", kD86, false, [&] { m_camera.m_rotation = 180; }},
        {"background subtracted", kFourSigma, false,
         [&] {
             CImageRecord background = m_state.m_currentImage;
             std::fill(background.m_pixels.begin(), background.m_pixels.end(), 0);
             // A dim patch over the beam's wing: a changed frame, still without negatives.
             for (int r = 780; r < 900; ++r) {
                 for (int c = 300; c < 360; ++c) {
                     background.m_pixels[static_cast<std::size_t>(r) * background.m_width + c] = 1;
                 }
             }
             m_state.m_backgroundImage = background;
             m_state.m_subtractBackground = 1;
         }},
        {"background subtracted, 86 %", kD86, false, [&] { m_state.m_subtractBackground = 1; }},
        {"smoothing", kFourSigma, false, [&] { m_state.m_smoothing = 1; }},
        {"none again", kFourSigma, true, [] {}},
    };
    startCapture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.set();
        model.selectDefinition(c.definition);
        m_host.runsGiven = 0;
        m_host.runsTaken = 0;
        processNext();
        // Only the first of the two passes is given them.
        EXPECT_EQ(m_host.runsGiven, c.runsTaken ? 1 : 0);
        EXPECT_EQ(m_host.runsTaken, c.runsTaken ? 1 : 0);

        fresh.selectDefinition(c.definition);
        const CImageRecord copy = m_state.m_currentImage;
        fresh.ComputeMeasurements(copy);
        EXPECT_EQ(resultFigures(model.results()), resultFigures(fresh.results()));
        EXPECT_GT(model.results().effectiveDiameter, 0.0f);

        m_camera.m_averaging = 0;
        m_camera.m_rotation = 0;
        m_state.m_subtractBackground = 0;
        m_state.m_smoothing = 0;
    }
}

TEST_F(PipelineOnCamera, BackgroundCaptureThenIdenticalFrameGivesZeros) {
    startCapture();
    m_state.m_backgroundCountdown = FramePipeline::kBackgroundFrames;
    for (int k = 0; k < 9; ++k) {
        processNext();
    }
    EXPECT_EQ(m_host.backgrounds, 0);
    EXPECT_FALSE(m_state.m_subtractBackground);
    processNext();
    EXPECT_EQ(m_host.backgrounds, 1);
    EXPECT_TRUE(m_state.m_subtractBackground);
    EXPECT_TRUE(m_state.m_haveBackground);
    EXPECT_TRUE(m_state.m_currentImage.m_optBackgroundSubtracted);
    // The background is the frame itself (noise 0), not a subtracted one.
    EXPECT_GT(*std::max_element(m_state.m_backgroundImage.m_pixels.begin(),
                                m_state.m_backgroundImage.m_pixels.end()),
              900);

    processNext();
    const auto& zeros = m_state.m_currentImage.m_pixels;
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](int v) { return v == 0; }));
    EXPECT_EQ(m_host.backgrounds, 1);

    // Without the beam the frame is darker than the background where the beam was.
    m_bus->device(0).setBeamOn(false);
    processNext(); // possibly exposed before the switch
    processNext();
    const CImageRecord& dark = m_state.m_currentImage;
    EXPECT_LT(at(dark, 830, 356), -900);
    EXPECT_EQ(at(dark, 10, 2000), 0);
}

// The image buffer takes each frame's pixels by exchanging arrays with the working record: it
// must still hold every frame as processed, also once the ring has wrapped, and when read before
// the next frame or after the capture's end.
TEST_F(PipelineOnCamera, BufferHoldsEveryFrameAsProcessedWithoutCopies) {
    constexpr int kSlots = 3;
    m_state.m_imageBuffer.SetCapacity(kSlots);
    startCapture();
    std::vector<std::vector<std::int32_t>> processed;
    for (int k = 0; k < 8; ++k) {
        // A background of its own tells each frame apart (the simulated beam is the same).
        CImageRecord background = m_state.m_currentImage;
        std::fill(background.m_pixels.begin(), background.m_pixels.end(), 7 * k);
        m_state.m_backgroundImage = background;
        m_state.m_subtractBackground = k > 0 ? 1 : 0;
        processNext();
        processed.push_back(m_state.m_currentImage.m_pixels);
    }
    const CImageBuffer& buffer = m_state.m_imageBuffer;
    ASSERT_EQ(buffer.GetCount(), kSlots);
    for (int back = 0; back < kSlots; ++back) {
        SCOPED_TRACE(back);
        const int slot = (buffer.m_index - back + kSlots) % kSlots;
        EXPECT_EQ(buffer[slot].m_pixels, processed[processed.size() - 1 - back]);
    }
    // The working record then changes (a filter switched on after the stop): the buffer keeps
    // the frames as they were processed.
    FramePipeline::Finish(m_state);
    std::fill(m_state.m_currentImage.m_pixels.begin(), m_state.m_currentImage.m_pixels.end(), -1);
    EXPECT_EQ(buffer[buffer.m_index].m_pixels, processed.back());
}

TEST_F(PipelineOnCamera, AveragingOfTwoHalvesTheFirstFrame) {
    m_camera.m_averaging = 2;
    startCapture();
    processNext();
    // The frame as converted is the one the averaging buffer took.
    const CImageBuffer& frames = m_state.m_averagingBuffer;
    const CImageRecord sensor = frames[frames.m_index];
    ASSERT_EQ(sensor.m_height, 1088);
    ASSERT_EQ(m_state.m_currentImage.m_pixels.size(), sensor.m_pixels.size());
    for (std::size_t k = 0; k < sensor.m_pixels.size(); k += 997) {
        ASSERT_EQ(m_state.m_currentImage.m_pixels[k], sensor.m_pixels[k] / 2) << "pixel " << k;
    }
    EXPECT_EQ(at(m_state.m_currentImage, 830, 356), at(sensor, 830, 356) / 2);
    // The second frame is the mean of both; the frames are equal.
    processNext();
    EXPECT_EQ(m_state.m_currentImage.m_pixels, frames[frames.m_index].m_pixels);
    EXPECT_EQ(m_state.m_currentImage.m_pixels, sensor.m_pixels);
}

// With averaging off the frames are left in the image buffer; switched on, averaging still takes
// the frames just before, also when the image buffer is too small to hold them all or the video
// trigger keeps frames out of it.
struct LateAveragingCase {
    const char* name;
    int imageSlots;
    bool videoTrigger;
};

class LateAveraging : public PipelineOnCamera,
                      public ::testing::WithParamInterface<LateAveragingCase> {};

TEST_P(LateAveraging, AveragesTheFramesJustBefore) {
    const auto& c = GetParam();
    m_state.m_imageBuffer.SetCapacity(c.imageSlots);
    m_state.m_videoTrigger = c.videoTrigger;
    m_state.m_videoTriggerLevel = 0.0f; // every frame passes
    startCapture();
    CImageBuffer reference(kBufferCapacity);
    for (int k = 0; k < 5; ++k) {
        // A background of its own tells each frame apart (the simulated beam is the same).
        CImageRecord background = m_state.m_currentImage;
        std::fill(background.m_pixels.begin(), background.m_pixels.end(), 11 * k);
        m_state.m_backgroundImage = background;
        m_state.m_subtractBackground = k > 0 ? 1 : 0;
        if (k == 4) {
            m_camera.m_averaging = 4;
        }
        processNext();
        if (k < 4) {
            reference.Add(m_state.m_currentImage);
        }
    }
    const CImageBuffer& frames = m_state.m_averagingBuffer;
    ASSERT_EQ(frames.GetCount(), 5);
    reference.Add(frames[frames.m_index]);
    CImageRecord expected = frames[frames.m_index];
    reference.Average(expected, 4);
    EXPECT_EQ(m_state.m_currentImage.m_pixels, expected.m_pixels);
    // The mean of frames that differ is none of them.
    EXPECT_NE(m_state.m_currentImage.m_pixels, frames[frames.m_index].m_pixels);
}

INSTANTIATE_TEST_SUITE_P(Buffers, LateAveraging,
                         ::testing::Values(LateAveragingCase{"ImageBufferAsLarge", 10, false},
                                           LateAveragingCase{"ImageBufferSmaller", 2, false},
                                           LateAveragingCase{"VideoTriggerOn", 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop copies no frame: the averaging ring keeps sharing the image buffer's frames until the
// buffer is about to drop them, and then takes them, whatever becomes of the buffer.
TEST_F(PipelineOnCamera, AStopLeavesTheFramesSharedUntilTheImageBufferIsReleased) {
    startCapture();
    std::vector<std::vector<std::int32_t>> processed;
    for (int k = 0; k < 3; ++k) {
        // A background of its own tells each frame apart (the simulated beam is the same).
        CImageRecord background = m_state.m_currentImage;
        std::fill(background.m_pixels.begin(), background.m_pixels.end(), 13 * k);
        m_state.m_backgroundImage = background;
        m_state.m_subtractBackground = k > 0 ? 1 : 0;
        processNext();
        processed.push_back(m_state.m_currentImage.m_pixels);
    }
    FramePipeline::Finish(m_state);
    const CImageBuffer& frames = m_state.m_averagingBuffer;
    EXPECT_EQ(frames.GetCount(), 0);
    ASSERT_EQ(m_state.m_imageBuffer.GetCount(), 3);

    FramePipeline::ReleaseImageBuffer(m_state);
    m_state.m_imageBuffer.SetCapacity(kBufferCapacity);
    ASSERT_EQ(frames.GetCount(), 3);
    for (int back = 0; back < 3; ++back) {
        SCOPED_TRACE(back);
        const int slot = (frames.m_index - back + 3) % 3;
        EXPECT_EQ(frames[slot].m_pixels, processed[processed.size() - 1 - back]);
    }
    // A second release finds nothing left to take and keeps the ring.
    FramePipeline::ReleaseImageBuffer(m_state);
    EXPECT_EQ(frames.GetCount(), 3);
}

struct TriggerCase {
    float level;
    bool passes;
};

class VideoTrigger : public PipelineOnCamera, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(VideoTrigger, ALimitAboveTheSaturationKeepsFramesOutOfBufferViewsAndLog) {
    const auto& c = GetParam();
    m_state.m_videoTrigger = true;
    m_state.m_videoTriggerLevel = c.level;
    m_state.m_logging = 1;
    m_state.m_3dPageActive = 1;
    m_host.saturation = 50.0f;
    startCapture();
    constexpr int kFrames = 3;
    for (int k = 0; k < kFrames; ++k) {
        processNext();
    }
    const int passed = c.passes ? kFrames : 0;
    EXPECT_EQ(m_state.m_videoTriggerPassed.load(), c.passes);
    EXPECT_EQ(m_state.m_imageBuffer.GetCount(), passed);
    EXPECT_EQ(m_host.shown2D, passed);
    EXPECT_EQ(m_host.shown3D, passed);
    EXPECT_EQ(m_host.logLines, passed);
    // Measured twice per frame either way.
    EXPECT_EQ(m_host.measurements, 2 * kFrames);
    EXPECT_EQ(m_host.fills, kFrames);
}

INSTANTIATE_TEST_SUITE_P(Levels, VideoTrigger,
                         ::testing::Values(TriggerCase{101.0f, false}, TriggerCase{50.5f, false},
                                           TriggerCase{50.0f, true}, TriggerCase{0.0f, true}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName("level", c.level);
                         });

// The analysis reads each frame's pixels where they are. Whatever the buffers, the averaging, the
// trigger and the mode, the array it measured last stays as it was until the pipeline tells it to
// keep a copy: before a frame is converted over it or a frame goes unmeasured.
struct InPlaceCase {
    const char* name;
    int imageSlots;
    int averaging;
    float triggerLevel; // 0: no trigger
    int m2Frame;        // the frame measured in M2 accessory mode, -1 none
    int stopFrame;      // the frame processed with a stop requested, -1 none
    bool keeps;         // a copy is kept (the streaming road makes none)
};

class CellsReadInPlace : public PipelineOnCamera,
                         public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(CellsReadInPlace, StayAsMeasuredUntilKept) {
    const auto& c = GetParam();
    m_state.m_imageBuffer.SetCapacity(c.imageSlots);
    m_camera.m_averaging = c.averaging;
    m_state.m_videoTrigger = c.triggerLevel > 0.0f;
    m_state.m_videoTriggerLevel = c.triggerLevel;
    startCapture();
    constexpr int kFrames = 6;
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        // A background of its own tells each frame apart (the simulated beam is the same).
        CImageRecord background = m_state.m_currentImage;
        std::fill(background.m_pixels.begin(), background.m_pixels.end(), 17 * k);
        m_state.m_backgroundImage = background;
        m_state.m_subtractBackground = k > 0 ? 1 : 0;
        m_state.m_m2AccessoryMode = k == c.m2Frame ? 1 : 0;
        m_state.m_stopRequested = k == c.stopFrame ? 1 : 0;
        processNext();
        m_host.checkCellsRead();
    }
    FramePipeline::Finish(m_state);
    m_host.checkCellsRead();
    EXPECT_GT(m_host.measurements, 0);
    EXPECT_EQ(m_host.cellsChanged, 0);
    EXPECT_EQ(m_host.keeps > 0, c.keeps);
}

INSTANTIATE_TEST_SUITE_P(Roads, CellsReadInPlace,
                         ::testing::Values(InPlaceCase{"OneSlot", 1, 0, 0.0f, -1, -1, false},
                                           InPlaceCase{"ThreeSlots", 3, 0, 0.0f, -1, -1, false},
                                           InPlaceCase{"Averaging", 10, 3, 0.0f, -1, -1, false},
                                           InPlaceCase{"HeldByTheTrigger", 10, 0, 101.0f, -1, -1,
                                                       true},
                                           InPlaceCase{"AnM2Frame", 2, 0, 0.0f, 3, -1, true},
                                           InPlaceCase{"AStopRequest", 1, 0, 0.0f, -1, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineOnCamera, StopRequestSkipsAnalysisButStillBuffersAndShows) {
    startCapture();
    m_state.m_stopRequested = 1;
    processNext();
    EXPECT_EQ(m_host.measurements, 0);
    EXPECT_EQ(m_host.snapshots, 0);
    EXPECT_EQ(m_host.fills, 0);
    EXPECT_EQ(m_state.m_imageBuffer.GetCount(), 1);
    EXPECT_EQ(m_host.shown2D, 1);
}

struct M2Case {
    int averaging;
    bool multiExposure;
    int frames;
    int steps;
};

class M2Step : public PipelineOnCamera, public ::testing::WithParamInterface<M2Case> {};

TEST_P(M2Step, RunsOnEveryNthFrameWithMultipleExposure) {
    const auto& c = GetParam();
    m_camera.m_averaging = c.averaging;
    m_state.m_m2AccessoryMode = 1;
    m_state.m_m2MultiExposure = c.multiExposure ? 1 : 0;
    startCapture();
    for (int k = 0; k < c.frames; ++k) {
        processNext();
    }
    EXPECT_EQ(m_host.m2Steps, c.steps);
    // No analysis and no result copy in accessory mode; the settings still go in.
    EXPECT_EQ(m_host.measurements, 0);
    EXPECT_EQ(m_host.fills, 0);
    EXPECT_EQ(m_host.snapshots, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Counts, M2Step,
                         ::testing::Values(M2Case{5, true, 10, 2}, M2Case{0, true, 4, 4},
                                           M2Case{5, false, 3, 3}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName("averaging", c.averaging,
                                                            c.multiExposure ? "multi_exposure"
                                                                            : "one_exposure");
                         });

// In the multiple-exposure mode a frame reaches the 2D and 3D views only when it was taken with
// the exposure entry the M2 beams page shows.
TEST_F(PipelineOnCamera, MultipleExposureShowsOnlyTheEntryOfTheBeamsPage) {
    struct Case {
        bool multiExposure;
        int frameEntry;
        int shownEntry;
        int shown;
    } cases[] = {
        {true, 2, 2, 1},
        {true, 0, 2, 0},
        {true, 2, 0, 0},
        {false, 1, 0, 1},
    };
    m_state.m_m2AccessoryMode = 1;
    m_state.m_3dPageActive = 1;
    startCapture();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame entry " << c.frameEntry << ", shown "
                                          << c.shownEntry << (c.multiExposure ? ", multi" : ""));
        m_state.m_m2MultiExposure = c.multiExposure ? 1 : 0;
        m_state.m_m2ExposureIndex = c.frameEntry;
        m_host.shownEntry = c.shownEntry;
        const int before2D = m_host.shown2D;
        const int before3D = m_host.shown3D;
        processNext();
        EXPECT_EQ(m_host.shown2D - before2D, c.shown);
        EXPECT_EQ(m_host.shown3D - before3D, c.shown);
    }
}

TEST_F(PipelineOnCamera, SettleMarksFollowTheAppliedSettings) {
    m_camera.m_registersApplied = 1;
    startCapture();
    processNext();
    EXPECT_EQ(m_camera.m_settleFirst, 1);
    EXPECT_EQ(m_camera.m_settleSecond, 0);
    processNext();
    EXPECT_EQ(m_camera.m_settleSecond, 1);
}

} // namespace
