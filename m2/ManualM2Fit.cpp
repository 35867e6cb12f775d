#include "m2/ManualM2Fit.h"

#include "m2/CausticFit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

const char* const kM2CannotBeCalculatedText =
    "M\u00b2 cannot be calculated.\n\nPlease verify that your system does not affect your laser "
    "beam, specifically around the waist.\nAlso, please be sure to respect the minimum ISO "
    "requirements for M\u00b2 calculation :\n1. Distributed in the [- 3Zr to -2Zr] and [2Zr to "
    "3Zr] regions.\n2. At least 5 beam measurements between -Zr and Zr.\n3. Remove any beam "
    "measurements that are farther than -4Zr and 4Zr.";

namespace {

// A perfect beam fitted in floating point may come out a hair below 1.
constexpr double kBelowOneTolerance = 1e-6;

struct AxisFit {
    CausticFit::Parabola p;
    double z0 = 0, delta = 0, D = 0, zR = 0, d0 = 0;
};

AxisFit fitAxis(const std::vector<double>& z, const std::vector<double>& d2) {
    AxisFit f;
    f.p = CausticFit::FitParabola(z, d2);
    const double a = f.p.a, b = f.p.b, c = f.p.c;
    f.z0 = f.p.origin - b / (2.0 * a);
    f.delta = 4.0 * a * c - b * b;
    f.D = std::sqrt(f.delta);
    f.zR = f.D / (2.0 * a);
    f.d0 = f.D / (2.0 * std::sqrt(a));
    return f;
}

// The centred parabola in the abscissa's own origin.
ManualM2CurveFit curveOf(const AxisFit& f) {
    const double o = f.p.origin;
    ManualM2CurveFit c;
    c.a = f.p.a;
    c.b = f.p.b - 2.0 * f.p.a * o;
    c.c = f.p.c - f.p.b * o + f.p.a * o * o;
    c.z0 = f.z0;
    c.zR = f.zR;
    return c;
}

double finiteOrZero(double v) {
    return std::isfinite(v) ? v : 0.0;
}

void causticRange(double z0x, double zRx, double z0y, double zRy, ManualM2FitOutcome& out) {
    out.rangeLow = std::min(z0x - 3.5 * zRx, z0y - 3.5 * zRy);
    out.rangeHigh = std::max(z0x + 3.5 * zRx, z0y + 3.5 * zRy);
    out.highestWaist = std::max(z0x, z0y);
}

} // namespace

ManualM2FitOutcome CalculateManualM2(std::span<const CM2ManualDiameters> rows,
                                     const ManualM2FitOptions& options) {
    ManualM2FitOutcome out;
    const std::size_t n = rows.size();
    if (n < 5) {
        out.tooFew = true;
        return out;
    }

    // First fit, in the list's units.
    std::vector<double> zx, zy, dx2, dy2;
    for (const CM2ManualDiameters& r : rows) {
        zx.push_back(r.m_dDistance);
        zy.push_back(r.m_dDistanceY);
        dx2.push_back(r.m_dWidthX * r.m_dWidthX);
        dy2.push_back(r.m_dWidthY * r.m_dWidthY);
    }
    const AxisFit fx = fitAxis(zx, dx2);
    const AxisFit fy = fitAxis(zy, dy2);
    out.invalid = !(fx.delta > 0) || !(fy.delta > 0);
    causticRange(fx.z0, fx.zR, fy.z0, fy.zR, out);
    out.curveX = curveOf(fx);
    out.curveY = curveOf(fy);
    out.curveFitted = true;

    const double zRx = finiteOrZero(fx.zR), z0x = finiteOrZero(fx.z0);
    const double zRy = finiteOrZero(fy.zR), z0y = finiteOrZero(fy.z0);
    const double d0x = finiteOrZero(fx.d0), d0y = finiteOrZero(fy.d0);
    out.rangeLow = finiteOrZero(out.rangeLow);
    out.rangeHigh = finiteOrZero(out.rangeHigh);
    out.highestWaist = finiteOrZero(out.highestWaist);

    if (options.setup) {
        if (z0x + zRx > kManualFarthestMm || z0y + zRy > kManualFarthestMm) {
            out.advice = zRx == 0 && zRy == 0 && options.activeArea1024
                             ? ManualM2FitOutcome::Advice::SetActiveArea
                             : ManualM2FitOutcome::Advice::ShorterLens;
        } else if (z0x - zRx < kManualNearestMm || z0y - zRy < kManualNearestMm) {
            out.advice = ManualM2FitOutcome::Advice::LongerLens;
        }
        if (out.advice != ManualM2FitOutcome::Advice::None) {
            return out;
        }
    }

    // Waist refit around the narrowest X beam.
    double d0rX = 0, d0rY = 0;
    if (options.refit) {
        const std::size_t w = n <= 10 ? 1 : (n <= 20 ? 2 : 3);
        std::size_t k = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (rows[i].m_dWidthX < rows[k].m_dWidthX) {
                k = i;
            }
        }
        const std::size_t first = k >= w ? k - w : 0;
        const std::size_t last = std::min(k + w, n - 1);
        if (last - first + 1 >= 3) {
            std::vector<double> z, x2, y2;
            for (std::size_t i = first; i <= last; ++i) {
                z.push_back(rows[i].m_dDistance);
                x2.push_back(std::pow(rows[i].m_dWidthX / 1e6, 2));
                y2.push_back(std::pow(rows[i].m_dWidthY / 1e6, 2));
            }
            const AxisFit rx = fitAxis(z, x2);
            const AxisFit ry = fitAxis(z, y2);
            causticRange(rx.z0, rx.zR, ry.z0, ry.zR, out);
            out.rangeLow = finiteOrZero(out.rangeLow);
            out.rangeHigh = finiteOrZero(out.rangeHigh);
            out.highestWaist = finiteOrZero(out.highestWaist);
            // A window that fits no waist (a parabola opening downwards) gives none.
            d0rX = std::isfinite(rx.d0) && rx.d0 > 0 ? rx.d0 : 0;
            d0rY = std::isfinite(ry.d0) && ry.d0 > 0 ? ry.d0 : 0;
        }
    }

    if (options.setup) {
        for (const CM2ManualDiameters& r : rows) {
            const double z = r.m_dDistance;
            if (z > z0x && z > z0y && r.m_dWidthX > 4.0 * d0x && r.m_dWidthY > 4.0 * d0y) {
                out.causticComplete = true;
                out.resultReady = true;
                return out;
            }
        }
    }

    // Second fit, in metres.
    const double lambda = options.wavelengthNm / 1e9;
    std::vector<double> sx, sy, wx2, wy2;
    for (const CM2ManualDiameters& r : rows) {
        sx.push_back(r.m_dDistance / 1000.0);
        sy.push_back(r.m_dDistanceY / 1000.0);
        wx2.push_back(std::pow(r.m_dWidthX / 1e6, 2));
        wy2.push_back(std::pow(r.m_dWidthY / 1e6, 2));
    }
    const CausticFit::Beam bx = CausticFit::Solve(CausticFit::FitParabola(sx, wx2), lambda);
    const CausticFit::Beam by = CausticFit::Solve(CausticFit::FitParabola(sy, wy2), lambda);
    const auto m2Of = [&](const CausticFit::Beam& b, double d0r) {
        return options.refit && d0r != 0 ? std::numbers::pi * d0r * b.theta / (4.0 * lambda) : b.m2;
    };
    double m2x = m2Of(bx, d0rX);
    double m2y = m2Of(by, d0rY);

    const double f = options.focalMm / 1000.0;
    const CausticFit::LensBeam lx = CausticFit::ThroughLens(bx, f);
    const CausticFit::LensBeam ly = CausticFit::ThroughLens(by, f);

    if (!options.advancedMode && !out.invalid &&
        (m2x < 1.0 - kBelowOneTolerance || m2y < 1.0 - kBelowOneTolerance)) {
        m2x = 0;
        m2y = 0;
        out.showBelowOneMessage = options.refit && !options.setup;
    }

    const auto store = [](M2AxisResult& a, const CausticFit::Beam& b, const CausticFit::LensBeam& l,
                          double m2) {
        a.m_dZ0After = b.z0;
        a.m_dD0After = b.d0;
        a.m_dZRAfter = b.zR;
        a.m_dDivAfter = b.theta;
        a.m_dZ0Before = l.z0;
        a.m_dD0Before = l.d0;
        a.m_dZRBefore = l.zR;
        a.m_dDivBefore = l.theta;
        a.m_dBPP = l.bpp;
        a.m_dM2 = m2;
    };
    store(out.results.m_x, bx, lx, m2x);
    store(out.results.m_y, by, ly, m2y);
    out.results.m_fWavelength = static_cast<float>(options.wavelengthNm);
    out.results.m_dZScaleX = 1.0;
    out.results.m_dZScaleY = 1.0;
    out.results.m_dFocalLength = options.focalMm;
    out.magnificationX = lx.m;
    out.magnificationY = ly.m;
    out.resultsStored = true;
    out.resultReady = true;
    return out;
}

IsoScanRange IsoScanRangeFromCaustic(double low, double high) {
    IsoScanRange r;
    if (high > low) {
        r.start = std::max(low, kManualNearestMm);
        r.stop = high > kManualNearestMm && high < kManualFarthestMm ? high : kManualFarthestMm;
    }
    return r;
}
