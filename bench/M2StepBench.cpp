#include "MeasuringHost.h"

#include "camera/CImageRecord.h"
#include "camera/ProcessingState.h"
#include "m2/M2AccessoryStep.h"
#include "m2/M2MeasureSpots.h"
#include "simulators/BeamRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using lumetra::simulators::BeamRenderer;
using lumetra::simulators::BeamScenario;
using lumetra::simulators::FrameGeometry;
using lumetra::simulators::M2Scenario;

// The simulated accessory's ten spots at 100 ms, without background or noise.
CImageRecord accessoryFrame() {
    BeamScenario beam;
    beam.background = 0;
    beam.noise = 0;
    const M2Scenario m2;
    BeamRenderer renderer(beam.seed);
    const FrameGeometry g;
    std::vector<std::uint8_t> bytes(g.bytes());
    renderer.render(g, beam, true, 100.0, bytes.data(), &m2, 0);
    CImageRecord r;
    r.Resize(g.width(), g.rows);
    r.m_pixelSize = 5.5f;
    for (int row = 0; row < g.rows; ++row) {
        for (int s = 0; s < g.width(); ++s) {
            const std::size_t at = (static_cast<std::size_t>(row) * g.width() + s) * 2;
            r.m_pixels[static_cast<std::size_t>(row) * g.width() +
                       BeamRenderer::columnOfStreamIndex(g, s)] = (bytes[at] << 8) | bytes[at + 1];
        }
    }
    const auto it = std::max_element(r.m_pixels.begin(), r.m_pixels.end());
    r.m_peakIndex = static_cast<std::int32_t>(it - r.m_pixels.begin());
    r.m_peakValue = *it;
    return r;
}

} // namespace

// One accessory step on a 2048 x 2048 frame of ten spots: detection, ten masked images measured
// by the measure page's model, the sensor fit and the graph's and overlays' copies. Each
// iteration works on a fresh frame (its pixels written anew), as the processing thread does.
static void BM_M2AccessoryStep(benchmark::State& state) {
    const CImageRecord source = accessoryFrame();
    CImageRecord img = source;
    MeasuringHost measuring;
    ProcessingState processing;
    M2AccessoryStep step(processing);
    M2CalibrationState calibration;
    M2StepSettings settings;
    settings.area = M2DetectionArea{};
    settings.exposureMs = 100;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        img.m_pixels = source.m_pixels;
        state.ResumeTiming();
        M2MeasureSpots spots(&measuring.model);
        std::lock_guard lock(step.Lock());
        const M2StepOutput out = step.ComputeM2Beams(spots, img, settings, calibration, {});
        records = out.records.size();
        benchmark::DoNotOptimize(out.waistX);
    }
    if (records != 10) {
        state.SkipWithError("the step did not find the ten spots");
    }
}
BENCHMARK(BM_M2AccessoryStep)->Unit(benchmark::kMillisecond);
