/*
 * Fits the M2 caustic behind the focusing lens from spots measured at sensor columns. For each
 * axis, scales picks by mode how far a step on the sensor reaches along the beam; FitM2WithLens
 * then places each spot in metres from the lens, fits a parabola to the squared diameters, solves
 * the beam and carries it back through the lens. StoreM2LensFit puts the outcome and its
 * calibration into a result record. RestoreM2Calibration takes that calibration back, so that a
 * ShowSaved fit can reuse the stored scales.
 */
#include "m2/M2LensFit.h"

#include "m2/M2ResultRecord.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

void scales(std::span<const CM2DiametersData> records, const M2CalibrationState& cal,
            const M2LensFitInput& in, M2LensFitResult& fit) {
    switch (in.mode) {
    case M2CalibrationMode::MovingStage: {
        // Waists are in um and the move in mm, so both become metres first. Waists at 1000 and
        // 3000 um give dX = 0.002, and a 10 mm move gives a scale of 0.01 / 0.002 = 5. The two
        // waists must differ on each axis, since their difference is the divisor.
        const double dX = (cal.m_waist2X - cal.m_waist1X) / 1e6;
        const double dY = (cal.m_waist2Y - cal.m_waist1Y) / 1e6;
        fit.scaleX = std::abs((cal.m_moveDistance / 1000.0) / dX);
        fit.scaleY = std::abs((cal.m_moveDistance / 1000.0) / dY);
        fit.offsetX = dX;
        fit.offsetY = dY;
        break;
    }
    case M2CalibrationMode::RealTime:
    case M2CalibrationMode::AtLens: {
        // The lens diameter slopes the beam from the lens to the first spot over L; the first
        // two spots give the same slope over s times their distance on the sensor.
        const CM2DiametersData& r0 = records[0];
        const CM2DiametersData& r1 = records[1];
        const double dz = in.pixelSize * (r1.m_dPosition - r0.m_dPosition) / 1e6;
        const double L = cal.m_lensSensorDistance / 1000.0;
        // Solves (lens - d0) / L = (d0 - d1) / (s dz) for s. With 3000 um at the lens, spots of
        // 2000 and 1900 um, L = 220 mm and 400 columns of 5.5 um between them (dz = 0.0022), s =
        // 0.0001 * 0.22 / (0.001 * 0.0022) = 10.
        fit.scaleX = ((r0.m_dDiameterX - r1.m_dDiameterX) / 1e6) * L /
                     (((in.lensDiameterX - r0.m_dDiameterX) / 1e6) * dz);
        fit.scaleY = ((r0.m_dDiameterY - r1.m_dDiameterY) / 1e6) * L /
                     (((in.lensDiameterY - r0.m_dDiameterY) / 1e6) * dz);
        break;
    }
    case M2CalibrationMode::ShowSaved:
        fit.scaleX = cal.m_savedZScaleX;
        fit.scaleY = cal.m_savedZScaleY;
        break;
    // The result's defaults stay: scale 1 and offset 0.
    case M2CalibrationMode::None:
        break;
    }
}

} // namespace

M2LensFitResult FitM2WithLens(std::span<const CM2DiametersData> records,
                              const M2CalibrationState& cal, const M2LensFitInput& in) {
    // Must come before scales, which reads the first two records without a check of its own.
    if (records.size() < 2) {
        throw std::invalid_argument("calibrated caustic fit: fewer than two spots");
    }
    M2LensFitResult fit;
    scales(records, cal, in, fit);

    const double lambda = static_cast<double>(cal.m_wavelength) / 1e9;
    const double L = cal.m_lensSensorDistance / 1000.0;
    std::vector<double> zX, zY, dX2, dY2;
    for (const CM2DiametersData& r : records) {
        // Distance from the reference position in metres. Column 1000 at 5.5 um with the reference
        // at 3500 um gives 0.002; scale 5, L = 190 mm and no offset then put the spot 0.2 m from
        // the lens.
        const double sensor = (in.pixelSize * r.m_dPosition - cal.m_referencePosition) / 1e6;
        zX.push_back(sensor * fit.scaleX + L + fit.offsetX);
        zY.push_back(sensor * fit.scaleY + L + fit.offsetY);
        // The square of the diameter, not the diameter itself, is quadratic in z, which is what
        // lets a parabola describe the caustic.
        dX2.push_back((r.m_dDiameterX / 1e6) * (r.m_dDiameterX / 1e6));
        dY2.push_back((r.m_dDiameterY / 1e6) * (r.m_dDiameterY / 1e6));
    }
    fit.parabolaX = CausticFit::FitParabola(zX, dX2);
    fit.parabolaY = CausticFit::FitParabola(zY, dY2);
    fit.afterX = CausticFit::Solve(fit.parabolaX, lambda, in.m2Factor);
    fit.afterY = CausticFit::Solve(fit.parabolaY, lambda, in.m2Factor);
    const double F = cal.m_focalLength / 1000.0;
    fit.beforeX = CausticFit::ThroughLens(fit.afterX, F);
    fit.beforeY = CausticFit::ThroughLens(fit.afterY, F);

    // Takes the narrowing from the lens to the first spot as the full angle, then M2 = pi (theta /
    // 2) (d0 / 2) / lambda with the fitted waist. It has a meaning only in the modes that supply
    // lensDiameterY.
    const double thetaL = std::atan(((in.lensDiameterY - records[0].m_dDiameterY) / 1e6) / L);
    fit.m2L = thetaL * 0.5 * fit.afterY.d0 * 0.5 * std::numbers::pi / lambda;
    return fit;
}

namespace {

void storeAxis(const CausticFit::Beam& after, const CausticFit::LensBeam& before,
               M2AxisResult& axis) {
    axis.m_dZ0Before = before.z0;
    axis.m_dD0Before = before.d0;
    axis.m_dZRBefore = before.zR;
    axis.m_dDivBefore = before.theta;
    axis.m_dBPP = before.bpp;
    axis.m_dZ0After = after.z0;
    axis.m_dD0After = after.d0;
    axis.m_dZRAfter = after.zR;
    axis.m_dDivAfter = after.theta;
    axis.m_dM2 = after.m2;
}

} // namespace

void StoreM2LensFit(const M2LensFitResult& fit, const M2CalibrationState& cal,
                    M2ResultRecord& results) {
    storeAxis(fit.afterX, fit.beforeX, results.m_x);
    storeAxis(fit.afterY, fit.beforeY, results.m_y);
    results.m_fWavelength = cal.m_wavelength;
    results.m_dZScaleX = fit.scaleX;
    results.m_dZScaleY = fit.scaleY;
    results.m_dFocalLength = cal.m_focalLength;
    results.m_dLensSensorDistance = cal.m_lensSensorDistance;
    results.m_dReferencePosition = cal.m_referencePosition;
}

// The scales go into the saved fields, which the fit reads in ShowSaved mode alone. Waists, move
// distance and the frozen flag keep their values.
void RestoreM2Calibration(const M2ResultRecord& results, M2CalibrationState& calibration) {
    calibration.m_wavelength = results.m_fWavelength;
    calibration.m_focalLength = results.m_dFocalLength;
    calibration.m_lensSensorDistance = results.m_dLensSensorDistance;
    calibration.m_savedZScaleX = results.m_dZScaleX;
    calibration.m_savedZScaleY = results.m_dZScaleY;
    calibration.m_referencePosition = results.m_dReferencePosition;
    calibration.m_calibrationActive = true;
}
