/*
 * Measures the M2 step's spots through the measure page's model and reduces its results to what
 * the step uses. measureSpot passes the held publication to the model, and PublishLast sends it
 * later. Without a model there is no spot, no cropping and nothing to publish.
 */
#include "m2/M2MeasureSpots.h"

#include "resources/TabMeasureIds.h"

std::optional<M2SpotMeasurement> M2MeasureSpots::measureSpot(const CImageRecord& masked) {
    if (m_model == nullptr) {
        return std::nullopt;
    }
    lumetra::analysis::MeasureResults results;
    m_model->ComputeHeld(masked, results, m_pending);
    return FromResults(results, m_model->centerMode(), m_model->orientationMode());
}

bool M2MeasureSpots::measuresCropped() const {
    return m_model != nullptr && m_model->centerMode() == lumetra::res::measure::kCenterCentroid;
}

void M2MeasureSpots::PublishLast() {
    if (m_model != nullptr) {
        m_model->Publish(m_pending);
    }
}

M2SpotMeasurement M2MeasureSpots::FromResults(const lumetra::analysis::MeasureResults& r,
                                              int centerMode, int orientationMode) {
    M2SpotMeasurement m;
    m.diameterX = r.dSigmaX;
    m.diameterY = r.dSigmaY;
    // Only the peak choice takes the peak; every other centre mode falls back to the centroid.
    const bool peak = centerMode == lumetra::res::measure::kCenterPeak;
    m.centerX = peak ? r.peakX : r.centroidX;
    m.centerY = peak ? r.peakY : r.centroidY;
    // Any mode but automatic takes the crosshair's angle instead of the measured orientation.
    m.orientation =
        orientationMode != lumetra::res::measure::kAutoOrient ? r.crosshairAngle : r.orientation;
    m.crosshairX = r.crosshairCenterX;
    m.crosshairY = r.crosshairCenterY;
    m.crosshairAngle = r.crosshairAngle;
    m.peakPercent = r.peakSaturation;
    return m;
}
