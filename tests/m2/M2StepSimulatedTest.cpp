// The M2 step on the simulated accessory's frames, with the measure page's own model: the spots'
// diameters follow the scenario's caustics, and the Moving Stage calibration of two frames gives
// back the scenario's beam.
#include "m2/M2AccessoryStep.h"
#include "m2/M2MeasureSpots.h"

#include "analysis/MeasureModel.h"
#include "camera/CImageRecord.h"
#include "camera/FramePipeline.h"
#include "camera/ProcessingState.h"
#include "simulators/BeamRenderer.h"
#include "support/NullMeasureHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using lumetra::simulators::BeamRenderer;
using lumetra::simulators::BeamScenario;
using lumetra::simulators::FrameGeometry;
using lumetra::simulators::M2Scenario;

// The model needs a host to be built; this one has no main window and reports a running capture.
struct NoWindow : lumetra::test::NullMeasureHost {
    lumetra::platform::MessageReceiver* mainWindow() override { return nullptr; }
    bool capturing() const override { return true; }
};

// One 2048 x 2048 12-bit frame as the camera streams it, back in image order.
CImageRecord frame(BeamRenderer& renderer, const BeamScenario& beam, const M2Scenario& m2,
                   double offset, bool beamOn = true) {
    const FrameGeometry g;
    std::vector<std::uint8_t> bytes(g.bytes());
    renderer.render(g, beam, beamOn, 100.0, bytes.data(), &m2, offset);
    CImageRecord r;
    // The size must be set before the loop below writes, as m_pixels is indexed for the full width
    // and height.
    r.Resize(g.width(), g.rows);
    r.m_bits = 12;
    r.m_pixelSize = 5.5f;
    for (int row = 0; row < g.rows; ++row) {
        for (int s = 0; s < g.width(); ++s) {
            const std::size_t at = (static_cast<std::size_t>(row) * g.width() + s) * 2;
            // The stream does not deliver a row's pixels in column order, so the renderer's own
            // mapping gives the column each one belongs to.
            const int column = BeamRenderer::columnOfStreamIndex(g, s);
            // Each pixel takes two bytes, the high one first: 0x0F followed by 0xFF gives 4095,
            // the largest 12-bit value.
            r.m_pixels[static_cast<std::size_t>(row) * g.width() + column] =
                (bytes[at] << 8) | bytes[at + 1];
        }
    }
    return r;
}

// Needs a non-empty image, since the iterator is dereferenced. Where several pixels share the
// maximum, the first one is taken. It has to run after the last change to the pixels, or the
// stored peak no longer fits them.
void findPeak(CImageRecord& r) {
    const auto it = std::max_element(r.m_pixels.begin(), r.m_pixels.end());
    r.m_peakIndex = static_cast<std::int32_t>(it - r.m_pixels.begin());
    r.m_peakValue = *it;
}

// The order of the members matters: model is built from window and step from state, so both must
// be declared ahead of their users. Background and noise are switched off here; the noisy test
// turns them on again.
struct SimulatedM2 : ::testing::Test {
    BeamScenario beam;
    M2Scenario m2;
    NoWindow window;
    lumetra::analysis::MeasureModel model{window};
    ProcessingState state;
    M2AccessoryStep step{state};
    M2CalibrationState calibration;
    M2StepSettings settings;

    SimulatedM2() {
        beam.background = 0;
        beam.noise = 0;
        // The model is initialised before any test hands it a spot to measure.
        model.InitDialog();
        settings.area = M2DetectionArea{};
        settings.exposureMs = 100;
    }

    // The step's lock is held for the whole computation and released on return. Without a lens
    // request the step still finds the spots and their waists; calibrate() passes one only on its
    // last run.
    M2StepOutput run(const CImageRecord& img, const std::optional<M2LensFitRequest>& lens = {}) {
        M2MeasureSpots spots(&model);
        std::lock_guard lock(step.Lock());
        return step.ComputeM2Beams(spots, img, settings, calibration, lens);
    }

    CImageRecord shot(BeamRenderer& renderer, double offset) {
        CImageRecord r = frame(renderer, beam, m2, offset);
        findPeak(r);
        return r;
    }

    // Calibrates on two frames 10 mm apart and fits the first again.
    std::optional<M2LensFitResult> calibrate(const CImageRecord& near, const CImageRecord& far) {
        // The two waists must be known before the calibration can be filled, so both frames first
        // run without a lens request. The third run, on the near frame again, then fits with the
        // completed calibration.
        const M2StepOutput first = run(near);
        const M2StepOutput second = run(far);
        calibration.m_waist1X = first.waistX;
        calibration.m_waist1Y = first.waistY;
        calibration.m_waist2X = second.waistX;
        calibration.m_waist2Y = second.waistY;
        // Must match the difference between the offsets the two frames were rendered with, here 0
        // and 10; the z scale is derived from it.
        calibration.m_moveDistance = 10;
        calibration.m_lensSensorDistance = 120;
        calibration.m_focalLength = 200;
        calibration.m_wavelength = 532;
        calibration.m_calibrationActive = true;
        M2LensFitRequest lens;
        lens.input.mode = M2CalibrationMode::MovingStage;
        return run(near, lens).lensFit;
    }
};

TEST_F(SimulatedM2, SpotsFollowTheCaustics) {
    BeamRenderer renderer(beam.seed);
    const M2StepOutput out = run(shot(renderer, 0));
    // The loop below indexes ten records, so a wrong count has to end the test here.
    ASSERT_EQ(out.records.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const CM2DiametersData& r = out.records[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.m_dPosition, 200 + 180 * i);
        const double z = m2.distance(i);
        // The measured diameter is divided by the one the scenario gives at that spot's distance,
        // which makes 0.01 a limit of one percent for large and small spots alike.
        EXPECT_NEAR(r.m_dDiameterX / m2.diameter(m2.x, z), 1.0, 0.01) << "spot " << i;
        EXPECT_NEAR(r.m_dDiameterY / m2.diameter(m2.y, z), 1.0, 0.01) << "spot " << i;
    }
    EXPECT_EQ(out.fitValid, 1);
    EXPECT_NEAR(out.waistX, 5740.625, 5);
    EXPECT_NEAR(out.waistY, 5431.25, 5);
    ASSERT_TRUE(out.rows);
    EXPECT_EQ(out.rows->size(), 10u);
    EXPECT_EQ(state.m_m2ExposureCount, 10);

    const M2StepOutput moved = run(shot(renderer, 10));
    // Moving by 10 mm lowers both waists by 618.75 um: 5740.625 to 5121.875 and 5431.25 to 4812.5.
    // The z scale is therefore 10 / 0.61875, about 16.16, on both axes.
    EXPECT_NEAR(moved.waistX, 5121.875, 5);
    EXPECT_NEAR(moved.waistY, 4812.5, 5);
}

// The rectangle measured alone gives the records of the plain way, a masked copy of the whole
// frame measured (within the measure's float precision for the positions).
TEST_F(SimulatedM2, CroppedSpotsMeasureAsTheWholeMaskedFrame) {
    BeamRenderer renderer(beam.seed);
    const CImageRecord img = shot(renderer, 0);
    // Every call builds its own spots and detection objects, so the two ways share only the image
    // and the measure model.
    const auto records = [&](M2BeamDetection::Way way) {
        M2MeasureSpots spots(&model);
        M2BeamDetection detection(spots, img, 100.0f, 13.5f, way);
        std::vector<CM2DiametersData> out;
        std::vector<M2BeamRow> rows;
        detection.DetectM2Beams(M2DetectionArea{}, out, rows);
        return out;
    };
    const auto plain = records(M2BeamDetection::Way::FullCopy);
    const auto cropped = records(M2BeamDetection::Way::Cropped);
    ASSERT_EQ(plain.size(), 10u);
    ASSERT_EQ(cropped.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const CM2DiametersData& a = plain[i];
        const CM2DiametersData& b = cropped[i];
        // Position, exposure, peak ratio and the rectangle's edges must agree exactly; only the
        // measured diameters, centres and orientation are allowed a difference.
        EXPECT_EQ(a.m_dPosition, b.m_dPosition);
        EXPECT_NEAR(a.m_dDiameterX, b.m_dDiameterX, a.m_dDiameterX * 1e-6) << i;
        EXPECT_NEAR(a.m_dDiameterY, b.m_dDiameterY, a.m_dDiameterY * 1e-6) << i;
        EXPECT_NEAR(a.m_dCenterX, b.m_dCenterX, 1e-3) << i;
        EXPECT_NEAR(a.m_dCenterY, b.m_dCenterY, 1e-3) << i;
        EXPECT_NEAR(a.m_dOrientation, b.m_dOrientation, 1e-3) << i;
        EXPECT_EQ(a.m_fExposure, b.m_fExposure) << i;
        EXPECT_EQ(a.m_fPeakRatio, b.m_fPeakRatio) << i;
        EXPECT_EQ(a.m_dTop, b.m_dTop) << i;
        EXPECT_EQ(a.m_dLeft, b.m_dLeft) << i;
    }
}

TEST_F(SimulatedM2, MovingStageCalibrationGivesTheBeamBack) {
    BeamRenderer renderer(beam.seed);
    const CImageRecord near = shot(renderer, 0);
    const CImageRecord far = shot(renderer, 10);
    const auto fit = calibrate(near, far);
    ASSERT_TRUE(fit);
    // The limits are two percent of the scenario's values: 0.02 * 1.2 = 0.024 and 0.02 * 1.6 =
    // 0.032.
    EXPECT_NEAR(fit->afterX.m2, 1.2, 0.024);
    EXPECT_NEAR(fit->afterY.m2, 1.6, 0.032);
    EXPECT_NEAR(fit->afterX.d0 / 160e-6, 1.0, 0.02);
    EXPECT_NEAR(fit->afterY.d0 / 200e-6, 1.0, 0.02);
    // The expected Rayleigh lengths follow from zR = pi * d0^2 / (4 * M2 * wavelength): with 160
    // um, 1.2 and 532 nm this gives 31.49 mm.
    EXPECT_NEAR(fit->afterX.zR / 31.49466e-3, 1.0, 0.02);
    EXPECT_NEAR(fit->afterY.zR / 36.90781e-3, 1.0, 0.02);
    EXPECT_NEAR(fit->afterX.z0 * 1e3, 194.38, 0.5);
    EXPECT_NEAR(fit->afterY.z0 * 1e3, 189.38, 0.5);
}

TEST_F(SimulatedM2, NoisyFramesAfterABackgroundCapture) {
    // Changed before the renderer is created and before any frame is drawn, so the background and
    // the beam frames get the same level and noise.
    beam.background = 40;
    beam.noise = 5;
    BeamRenderer renderer(beam.seed);
    // The background: the mean of ten frames without the beam, as a capture takes it.
    CImageRecord background = frame(renderer, beam, m2, 0, false);
    // The sum starts with the first frame, which is why the loop begins at 1 and the divisor is
    // still the full number of frames. It is kept in 64 bits and divided as an integer, dropping
    // the fraction.
    std::vector<std::int64_t> sum(background.m_pixels.begin(), background.m_pixels.end());
    for (int k = 1; k < FramePipeline::kBackgroundFrames; ++k) {
        const CImageRecord b = frame(renderer, beam, m2, 0, false);
        for (std::size_t i = 0; i < sum.size(); ++i) {
            sum[i] += b.m_pixels[i];
        }
    }
    for (std::size_t i = 0; i < sum.size(); ++i) {
        background.m_pixels[i] =
            static_cast<std::int32_t>(sum[i] / FramePipeline::kBackgroundFrames);
    }
    // The peak is searched only after the subtraction, because removing the background changes the
    // pixel values.
    const auto subtracted = [&](double offset) {
        CImageRecord r = frame(renderer, beam, m2, offset);
        FramePipeline::SubtractBackground(r, background);
        findPeak(r);
        return r;
    };
    const auto fit = calibrate(subtracted(0), subtracted(10));
    ASSERT_TRUE(fit);
    // Three percent is allowed here, against two for the frames without noise.
    EXPECT_NEAR(fit->afterX.m2, 1.2, 1.2 * 0.03);
    EXPECT_NEAR(fit->afterY.m2, 1.6, 1.6 * 0.03);
}

} // namespace
