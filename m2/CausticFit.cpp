/*
 * Works in three static steps that share no state: a parabola is fitted to squared diameters, the
 * beam is read from its coefficients, and that beam is carried through a lens. NaN coefficients
 * are not rejected on the way; they pass through the arithmetic into the results.
 */
#include "m2/CausticFit.h"

#include "analysis/CQuadraticRegression.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

CausticFit::Parabola CausticFit::FitParabola(std::span<const double> z,
                                             std::span<const double> d2) {
    if (z.size() != d2.size()) {
        throw std::invalid_argument("caustic fit: abscissae and ordinates differ in number");
    }
    Parabola p;
    if (z.empty()) {
        p.a = p.b = p.c = std::nan("");
        return p;
    }
    double sum = 0;
    for (double v : z) {
        sum += v;
    }
    p.origin = sum / static_cast<double>(z.size());
    // The origin is already set at this point, so with one or two points it is the mean while the
    // coefficients are NaN.
    if (z.size() < 3) {
        p.a = p.b = p.c = std::nan("");
        return p;
    }
    CQuadraticRegression fit;
    for (std::size_t i = 0; i < z.size(); ++i) {
        fit.AddPoint(z[i] - p.origin, d2[i]);
    }
    p.a = fit.GetA();
    p.b = fit.GetB();
    p.c = fit.GetC();
    return p;
}

CausticFit::Beam CausticFit::Solve(const Parabola& p, double wavelength, double m2Factor) {
    Beam beam;
    // With a = 4, b = 0, c = 1 and origin 2 this gives z0 = 2, D = 4, zR = 0.5, theta = 2 and d0 =
    // 1, which is sqrt(c), the diameter at the vertex.
    beam.z0 = p.origin - p.b / (2.0 * p.a);
    beam.D = std::sqrt(4.0 * p.a * p.c - p.b * p.b);
    beam.zR = beam.D / (2.0 * p.a);
    beam.theta = std::sqrt(p.a);
    beam.d0 = beam.D / (2.0 * std::sqrt(p.a));
    beam.m2 = m2Factor * std::numbers::pi / (8.0 * wavelength) * beam.D;
    return beam;
}

CausticFit::LensBeam CausticFit::ThroughLens(const Beam& beam, double focalLength) {
    const double F = focalLength;
    LensBeam out;
    // With the waist in the focal plane (z0 = F = 0.1) and zR = 0.05, m is 2, z0 stays 0.1 and zR
    // becomes 0.2.
    out.m = F / std::sqrt((beam.z0 - F) * (beam.z0 - F) + beam.zR * beam.zR);
    out.z0 = out.m * out.m * (beam.z0 - F) + F;
    out.zR = out.m * out.m * beam.zR;
    out.d0 = out.m * beam.d0;
    out.theta = beam.theta / out.m;
    // Half angle times waist radius; 1e6 turns m rad into mm mrad. The magnification cancels out,
    // so the lens leaves this product unchanged.
    out.bpp = (out.theta / 2.0) * (out.d0 / 2.0) * 1e6;
    return out;
}
