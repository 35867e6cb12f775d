#pragma once

#include "analysis/MeasureModel.h"
#include "m2/M2BeamDetection.h"

// The M2 step's spots measured by the measure page's model. Each spot's publication is held;
// the last one (what the page would show at the end of the step) is sent by PublishLast once
// the M2 lock is released.
class M2MeasureSpots : public M2StepHost {
public:
    explicit M2MeasureSpots(lumetra::analysis::MeasureModel* model) : m_model(model) {}

    std::optional<M2SpotMeasurement> measureSpot(const CImageRecord& masked) override;
    // With the centre at the centroid nothing measured depends on the image's extent.
    bool measuresCropped() const override;
    void PublishLast();

    // A spot from the model's results: the centre by the page's centre choice, the orientation
    // by its orientation choice, the peak level in percent.
    static M2SpotMeasurement FromResults(const lumetra::analysis::MeasureResults& results,
                                         int centerMode, int orientationMode);

private:
    lumetra::analysis::MeasureModel* m_model;
    lumetra::analysis::MeasureModel::PendingPublication m_pending;
};
