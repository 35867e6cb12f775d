/*
 * Takes the beam records of one image, fits their waist, runs the lens fit when a calibration asks
 * for it, and scales copies for display. An automatic pass rebuilds m_rows and stores a peak ratio
 * and an exposure per record; later multiple-exposure runs read those lists, one row per image,
 * and gather their records in m_accumulator until the last row is done. The fit results stay in
 * members between runs, so a run without records can hand on the previous ones.
 */
#include "m2/M2AccessoryStep.h"

#include "camera/CImageRecord.h"
#include "camera/ProcessingState.h"
#include "m2/CausticFit.h"

#include <algorithm>

M2AccessoryStep::M2AccessoryStep(ProcessingState& state) : m_state(state) {}

std::mutex& M2AccessoryStep::Lock() {
    return m_state.m_m2Mutex;
}

// Emptying m_peakRatios also decides the next multiple-exposure run: without ratios it takes the
// checked rows from a single image instead of starting a cycle. The rows and the last fit are left
// as they are.
void M2AccessoryStep::Reset() {
    m_accumulator.clear();
    m_state.m_m2Exposures.clear();
    m_peakRatios.clear();
    m_state.m_m2ExposureCount = 0;
    m_state.m_m2ExposureIndex = 0;
    m_state.m_m2MultiExposure = 0;
    m_state.m_m2MultiManualAreas = 0;
}

M2StepOutput M2AccessoryStep::ComputeM2Beams(M2StepHost& host, const CImageRecord& image,
                                             const M2StepSettings& settings,
                                             M2CalibrationState& calibration,
                                             const std::optional<M2LensFitRequest>& lens) {
    M2StepOutput out;
    std::vector<CM2DiametersData> records;
    M2BeamDetection detection(host, image, settings.exposureMs, settings.threshold);
    const bool E = settings.multiExposure;
    const bool M = settings.multiManualAreas;

    if (!E && !M) {
        detection.DetectM2Beams(settings.area, records, m_rows);
        // Set even when nothing was found, so that an empty list replaces the earlier rows too.
        out.rows = m_rows;
    } else if (E && m_peakRatios.empty()) {
        // No automatic pass has left ratios yet, so the checked rows are measured together on this
        // one image, with growth 0 to keep their size.
        for (const M2BeamRow& row : m_rows) {
            if (row.checked) {
                detection.AddM2BeamRecord(row.right, row.left, row.top, row.bottom, records, 0,
                                          0.0f);
            }
        }
    } else if (E) {
        int index = m_state.m_m2ExposureIndex;
        if (index < 0 || index >= static_cast<int>(m_rows.size())) {
            index = 0; // the list shrank since
        }
        if (!m_rows.empty()) {
            const M2BeamRow& row = m_rows[static_cast<std::size_t>(index)];
            if (row.checked) {
                // A row the automatic pass did not list keeps its size.
                const float growth = index < static_cast<int>(m_peakRatios.size())
                                         ? m_peakRatios[static_cast<std::size_t>(index)]
                                         : 0.0f;
                detection.AddM2BeamRecord(row.right, row.left, row.top, row.bottom, m_accumulator,
                                          0, growth);
            }
        }
        // With three rows the index runs 0, 1, 2: the first two images return here with handOn
        // false, and the third ends the cycle. An unchecked row still uses up its image. The cast
        // comes before the subtraction, so an empty list compares with -1 and ends the cycle at
        // once, where an unsigned size would wrap round.
        if (index < static_cast<int>(m_rows.size()) - 1) {
            m_state.m_m2ExposureIndex = index + 1;
            return out;
        }
        m_state.m_m2ExposureIndex = 0;
        records = std::move(m_accumulator);
        // A moved-from vector has no guaranteed content; clearing it makes the next cycle start
        // empty.
        m_accumulator.clear();
    }

    out.handOn = true;
    // Nothing was taken, so the last fit is handed on while the graph and overlays in the output
    // stay empty.
    if (records.empty()) {
        out.fitValid = m_fitValid;
        out.waistX = m_waistX;
        out.waistY = m_waistY;
        return out;
    }
    double mX = 1.0;
    double mY = 1.0;
    // Has to run before the lens fit: it may set the reference position in the calibration that
    // the lens fit receives, and it writes m_waistX, which the lens fit then replaces.
    FitM2Waist(records, image.m_pixelSize, calibration);
    if (calibration.m_calibrationActive && lens) {
        // This counts records with and without a diameter, whereas CalculateM2WithLens counts the
        // measured ones. Six records with two unmeasured pass here but give no fit there.
        if (records.size() >= 5 && lens->lensMissing) {
            out.lensMissing = true;
        } else {
            M2LensFitRequest request = *lens;
            // The request's own pixel size is overwritten, so that the fit uses the scale of the
            // image the records came from.
            request.input.pixelSize = image.m_pixelSize;
            out.lensFit = CalculateM2WithLens(records, calibration, request);
            if (out.lensFit) {
                mX = out.lensFit->beforeX.m;
                mY = out.lensFit->beforeY.m;
            }
        }
    }
    ScaleM2Diameters(records, mX, mY, image, out.graph, out.overlays);
    out.graph.coefficients = m_coefficients;
    out.graph.fitValid = m_fitValid;

    // A multiple-exposure run reads these lists, so it must not overwrite them with the ratios of
    // its own areas. Existing entries are replaced by index and the lists are not shortened;
    // m_m2ExposureCount tells how many records this run had.
    if (!E) {
        std::vector<float>& exposures = m_state.m_m2Exposures;
        // The detection limits exposures to 0.2 s, so the first record is below this start value.
        // On a tie the earlier record keeps the index.
        float smallest = 200.0f;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i < exposures.size()) {
                exposures[i] = records[i].m_fExposure;
            } else {
                exposures.push_back(records[i].m_fExposure);
            }
            if (i < m_peakRatios.size()) {
                m_peakRatios[i] = records[i].m_fPeakRatio;
            } else {
                m_peakRatios.push_back(records[i].m_fPeakRatio);
            }
            if (records[i].m_fExposure < smallest) {
                smallest = records[i].m_fExposure;
                m_smallestExposureIndex = static_cast<int>(i);
            }
        }
    }
    // Read before the move below, after which the size of records can no longer be relied on.
    m_state.m_m2ExposureCount = static_cast<int>(records.size());
    out.records = std::move(records);
    out.fitValid = m_fitValid;
    out.waistX = m_waistX;
    out.waistY = m_waistY;
    return out;
}

void M2AccessoryStep::FitM2Waist(const std::vector<CM2DiametersData>& records, double pixelSize,
                                 M2CalibrationState& calibration) {
    // A record without a diameter (-1, nothing measured) is no point of the caustic.
    std::vector<double> z, dx2, dy2;
    for (const CM2DiametersData& r : records) {
        if (r.m_dDiameterX < 0 || r.m_dDiameterY < 0) {
            continue;
        }
        z.push_back(pixelSize * r.m_dPosition);
        dx2.push_back(r.m_dDiameterX * r.m_dDiameterX);
        dy2.push_back(r.m_dDiameterY * r.m_dDiameterY);
    }
    if (z.size() < 5) {
        m_fitValid = 0;
        return;
    }
    m_fitValid = 1;
    // Uses the first measured record in list order; after an automatic pass that is the leftmost
    // one, as the search runs from left to right.
    if (!calibration.m_referenceFrozen) {
        calibration.m_referencePosition = z.front();
    }
    // Fitted about the mean position, then written out about 0 for the graph.
    const auto raw = [](const CausticFit::Parabola& p) {
        const double o = p.origin;
        // Expands a(z - o)^2 + b(z - o) + c. With a = 1, b = 0, c = 1 and o = 3 the result is 1,
        // -6, 10, and at z = 3 it gives 9 - 18 + 10 = 1 again.
        return std::array<double, 3>{p.a, p.b - 2 * p.a * o, p.a * o * o - p.b * o + p.c};
    };
    const CausticFit::Parabola px = CausticFit::FitParabola(z, dx2);
    const CausticFit::Parabola py = CausticFit::FitParabola(z, dy2);
    const auto cx = raw(px);
    const auto cy = raw(py);
    m_coefficients = {cx[0], cx[1], cx[2], cy[0], cy[1], cy[2]};
    m_waistX = px.origin - px.b / (2 * px.a);
    m_waistY = py.origin - py.b / (2 * py.a);
}

std::optional<M2LensFitResult>
M2AccessoryStep::CalculateM2WithLens(const std::vector<CM2DiametersData>& records,
                                     const M2CalibrationState& calibration,
                                     const M2LensFitRequest& lens) {
    // Filtered in the same way as in FitM2Waist, so both fits rest on the same points.
    std::vector<CM2DiametersData> measured;
    for (const CM2DiametersData& r : records) {
        if (r.m_dDiameterX >= 0 && r.m_dDiameterY >= 0) {
            measured.push_back(r);
        }
    }
    if (measured.size() < 5) {
        m_fitValid = 0;
        return std::nullopt;
    }
    m_fitValid = 1;
    if (lens.lensMissing) {
        return std::nullopt;
    }
    M2LensFitResult fit = FitM2WithLens(measured, calibration, lens.input);
    // m_waistY keeps the value of the sensor fit.
    m_waistX = fit.afterX.z0;
    return fit;
}

void M2AccessoryStep::ScaleM2Diameters(const std::vector<CM2DiametersData>& records, double mX,
                                       double mY, const CImageRecord& image, M2GraphData& graph,
                                       std::vector<CM2DiametersData>& overlays) {
    const double p = image.m_pixelSize;
    // For 1000 columns of 5 um the width is 5000 um, so a centre at 1250 um becomes 250 pixels for
    // the graph and 0.25 for the overlay.
    const float widthUm = static_cast<float>(image.m_width) * image.m_pixelSize;
    const float heightUm = static_cast<float>(image.m_height) * image.m_pixelSize;
    graph.records.clear();
    overlays.clear();
    graph.largestDiameterY = 0;
    graph.magnificationX = mX;
    graph.magnificationY = mY;
    for (const CM2DiametersData& r : records) {
        CM2DiametersData g = r;
        // The magnification goes into the graph's diameters but not into its centres and edges,
        // nor into the overlays. m_dPosition is copied unscaled because it is already in pixels.
        g.m_dDiameterX = r.m_dDiameterX * mX / p;
        g.m_dDiameterY = r.m_dDiameterY * mY / p;
        g.m_dCenterX = r.m_dCenterX / p;
        g.m_dCenterY = r.m_dCenterY / p;
        g.m_dCrosshairX = r.m_dCrosshairX / p;
        g.m_dCrosshairY = r.m_dCrosshairY / p;
        g.m_dTop = r.m_dTop / p;
        g.m_dBottom = r.m_dBottom / p;
        g.m_dLeft = r.m_dLeft / p;
        g.m_dRight = r.m_dRight / p;
        // Starts from 0, so the negative diameter of an unmeasured record cannot become the
        // largest.
        graph.largestDiameterY = std::max(graph.largestDiameterY, g.m_dDiameterY);
        graph.records.push_back(g);

        CM2DiametersData o = r;
        o.m_dDiameterX = r.m_dDiameterX / widthUm;
        o.m_dCenterX = r.m_dCenterX / widthUm;
        o.m_dCrosshairX = r.m_dCrosshairX / widthUm;
        o.m_dLeft = r.m_dLeft / widthUm;
        o.m_dRight = r.m_dRight / widthUm;
        o.m_dDiameterY = r.m_dDiameterY / heightUm;
        o.m_dCenterY = r.m_dCenterY / heightUm;
        o.m_dCrosshairY = r.m_dCrosshairY / heightUm;
        o.m_dTop = r.m_dTop / heightUm;
        o.m_dBottom = r.m_dBottom / heightUm;
        overlays.push_back(o);
    }
}
