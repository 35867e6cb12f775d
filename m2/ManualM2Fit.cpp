#include "m2/ManualM2Fit.h"

#include "m2/CausticFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// The caustic d(z) = sqrt(a u^2 + b u + c), u = z - origin, fitted to the measured diameters
// themselves (um against mm): the least-squares hyperbola. The parabola of d^2 weighs a wide beam
// far from the waist by its width squared, so a percent of error out there moves the waist more
// than the beams at the waist do; the results must be those of the beams as measured.
struct Hyperbola {
    double a = 0, b = 0, c = 0;
    double origin = 0;
    double cost = 0;
    bool valid = false;
};

// Sum of squared residuals, or infinity where the caustic is not real at a row.
double hyperbolaCost(const Hyperbola& h, std::span<const double> z, std::span<const double> d) {
    double cost = 0;
    for (std::size_t i = 0; i < z.size(); ++i) {
        const double u = z[i] - h.origin;
        const double q = h.a * u * u + h.b * u + h.c;
        if (!(q > 0)) {
            return std::numeric_limits<double>::infinity();
        }
        const double r = d[i] - std::sqrt(q);
        cost += r * r;
    }
    return cost;
}

// Solves the 3x3 system m x = v by elimination with partial pivoting; false when singular.
bool solve3(double m[3][3], double v[3], double x[3]) {
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r) {
            if (std::abs(m[r][col]) > std::abs(m[pivot][col])) {
                pivot = r;
            }
        }
        if (!(std::abs(m[pivot][col]) > 0)) {
            return false;
        }
        std::swap(m[col], m[pivot]);
        std::swap(v[col], v[pivot]);
        for (int r = col + 1; r < 3; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 3; ++k) {
                m[r][k] -= f * m[col][k];
            }
            v[r] -= f * v[col];
        }
    }
    for (int r = 2; r >= 0; --r) {
        double sum = v[r];
        for (int k = r + 1; k < 3; ++k) {
            sum -= m[r][k] * x[k];
        }
        x[r] = sum / m[r][r];
    }
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

// Levenberg-Marquardt from `start`; the start comes back unchanged when it is no caustic.
Hyperbola refineHyperbola(Hyperbola h, std::span<const double> z, std::span<const double> d) {
    h.cost = hyperbolaCost(h, z, d);
    if (!std::isfinite(h.cost)) {
        return h;
    }
    double lambda = 1e-3;
    for (int iteration = 0; iteration < 500 && lambda < 1e12; ++iteration) {
        double jtj[3][3] = {}, jtr[3] = {};
        for (std::size_t i = 0; i < z.size(); ++i) {
            const double u = z[i] - h.origin;
            const double s = std::sqrt(h.a * u * u + h.b * u + h.c);
            const double r = d[i] - s;
            const double j[3] = {u * u / (2 * s), u / (2 * s), 1 / (2 * s)};
            for (int p = 0; p < 3; ++p) {
                jtr[p] += j[p] * r;
                for (int q = 0; q < 3; ++q) {
                    jtj[p][q] += j[p] * j[q];
                }
            }
        }
        double m[3][3], v[3] = {jtr[0], jtr[1], jtr[2]}, step[3];
        for (int p = 0; p < 3; ++p) {
            for (int q = 0; q < 3; ++q) {
                m[p][q] = jtj[p][q];
            }
            m[p][p] += lambda * jtj[p][p];
        }
        if (!solve3(m, v, step)) {
            lambda *= 10;
            continue;
        }
        Hyperbola next = h;
        next.a += step[0];
        next.b += step[1];
        next.c += step[2];
        next.cost = hyperbolaCost(next, z, d);
        if (next.cost < h.cost) {
            const double gain = h.cost - next.cost;
            h = next;
            lambda = std::max(lambda / 10, 1e-12);
            if (gain <= 1e-15 * h.cost) {
                break;
            }
        } else {
            lambda *= 10;
        }
    }
    return h;
}

// The least-squares hyperbola of the rows (list units), started from the parabola of d^2 and
// from the parabola weighted by 1/d^2, which is nearly the hyperbola itself; the better end
// counts. Not valid when neither start describes a caustic at every row.
Hyperbola fitHyperbola(const std::vector<double>& z, const std::vector<double>& d) {
    Hyperbola best;
    best.cost = std::numeric_limits<double>::infinity();
    std::vector<double> d2;
    for (double v : d) {
        d2.push_back(v * v);
    }
    const CausticFit::Parabola plain = CausticFit::FitParabola(z, d2);
    const double origin = plain.origin;
    // The weighted start: normal equations of sum w (d^2 - (a u^2 + b u + c))^2, w = 1/d^2.
    Hyperbola weighted;
    weighted.origin = origin;
    {
        double m[3][3] = {}, v[3] = {}, x[3] = {};
        for (std::size_t i = 0; i < z.size(); ++i) {
            const double u = z[i] - origin;
            const double w = d2[i] > 0 ? 1 / d2[i] : 0;
            const double f[3] = {u * u, u, 1};
            for (int p = 0; p < 3; ++p) {
                v[p] += w * f[p] * d2[i];
                for (int q = 0; q < 3; ++q) {
                    m[p][q] += w * f[p] * f[q];
                }
            }
        }
        if (solve3(m, v, x)) {
            weighted.a = x[0];
            weighted.b = x[1];
            weighted.c = x[2];
        }
    }
    Hyperbola unweighted;
    unweighted.origin = origin;
    unweighted.a = plain.a;
    unweighted.b = plain.b;
    unweighted.c = plain.c;
    for (const Hyperbola& start : {weighted, unweighted}) {
        const Hyperbola end = refineHyperbola(start, z, d);
        if (end.cost < best.cost) {
            best = end;
            best.valid = true;
        }
    }
    return best;
}

// The beam of a fitted hyperbola, in metres and radians.
CausticFit::Beam beamOf(const Hyperbola& h, double wavelength) {
    CausticFit::Beam beam;
    beam.theta = std::sqrt(h.a) * 1e-3;                        // um/mm = mrad
    beam.z0 = (h.origin - h.b / (2.0 * h.a)) * 1e-3;           // mm
    beam.d0 = std::sqrt(h.c - h.b * h.b / (4.0 * h.a)) * 1e-6; // um
    beam.zR = beam.d0 / beam.theta;
    beam.D = 2.0 * beam.d0 * beam.theta;
    beam.m2 = std::numbers::pi * beam.d0 * beam.theta / (4.0 * wavelength);
    return beam;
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

    // Waist refit around the narrowest X beam: it narrows the caustic range that arms the ISO
    // scan. Its waist does not enter M2: a local waist times the whole caustic's divergence
    // describes no beam, and the results would contradict one another.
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

    // Second fit: the least-squares hyperbola of the measured diameters, each axis one beam
    // (M2 = pi d0 theta / (4 lambda), zR = d0 / theta). Rows that describe no caustic at all
    // keep the parabola of d^2, in metres.
    const double lambda = options.wavelengthNm / 1e9;
    std::vector<double> wx, wy;
    for (const CM2ManualDiameters& r : rows) {
        wx.push_back(r.m_dWidthX);
        wy.push_back(r.m_dWidthY);
    }
    const auto secondFit = [&](const std::vector<double>& z, const std::vector<double>& w,
                               ManualM2CurveFit& curve) {
        const Hyperbola h = fitHyperbola(z, w);
        if (h.valid) {
            AxisFit fit;
            fit.p = {h.a, h.b, h.c, h.origin};
            fit.z0 = h.origin - h.b / (2.0 * h.a);
            fit.zR = std::sqrt(h.c - h.b * h.b / (4.0 * h.a)) / std::sqrt(h.a);
            curve = curveOf(fit);
            return beamOf(h, lambda);
        }
        std::vector<double> s, w2;
        for (std::size_t i = 0; i < z.size(); ++i) {
            s.push_back(z[i] / 1000.0);
            w2.push_back(std::pow(w[i] / 1e6, 2));
        }
        return CausticFit::Solve(CausticFit::FitParabola(s, w2), lambda);
    };
    const CausticFit::Beam bx = secondFit(zx, wx, out.curveX);
    const CausticFit::Beam by = secondFit(zy, wy, out.curveY);
    double m2x = bx.m2;
    double m2y = by.m2;

    const double f = options.focalMm / 1000.0;
    const CausticFit::LensBeam lx = CausticFit::ThroughLens(bx, f);
    const CausticFit::LensBeam ly = CausticFit::ThroughLens(by, f);

    // Below 1 is no beam, whichever fit went wrong; a value that is not a number is shown as
    // such.
    if (!options.advancedMode &&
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
