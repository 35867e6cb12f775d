/*
 * Hands the frame pipeline's analysis calls to a real measure model, so a benchmark pays for the
 * measurements themselves. The model's state lasts from one call to the next, so one host belongs
 * to one stream of frames.
 */
#pragma once

#include "analysis/MeasureModel.h"
#include "camera/CImageRecord.h"
#include "camera/FramePipelineHost.h"
#include "tests/support/NullFramePipelineHost.h"
#include "tests/support/NullMeasureHost.h"

// The measure page's two analysis passes for the frame pipeline, without a window to publish to.
struct MeasuringHost : lumetra::test::NullFramePipelineHost {
    struct NoWindow : lumetra::test::NullMeasureHost {
        bool capturing() const override { return true; }
    };

    // Runs once here, before the pipeline can make any call on the model.
    MeasuringHost() { model.InitDialog(); }
    bool measurePageExists() const override { return true; }
    void resizeAnalysisGrid(float pixelSize, int width, int height) override {
        model.ResizeAlgorithm(pixelSize, width, height);
    }
    void computeMeasurements(const CImageRecord& record, std::uint64_t source,
                             PixelRunSummary* runs) override {
        model.ComputeMeasurements(record, source, lumetra::analysis::MeasureModel::Cells::InPlace,
                                  runs);
    }
    void keepAnalysisCells() override { model.KeepCells(); }
    void fillResults(CImageRecord& record) override { model.FillImageRecord(record); }

    // Must stay declared before the model, which is constructed with a reference to it.
    NoWindow window;
    lumetra::analysis::MeasureModel model{window};
};
