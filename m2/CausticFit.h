#pragma once

#include <span>

// The ISO 11146 caustic: the least-squares parabola of the squared beam diameter along the beam,
// the beam it describes, and that beam carried back through a thin lens. Lengths in metres,
// angles in radians (full angles), squared diameters in square metres.
class CausticFit {
public:
    // d^2 = a u^2 + b u + c with u = z - origin. Solving about the mean abscissa keeps the
    // normal equations well conditioned: 4ac - b^2 and the waist do not depend on the origin,
    // but raw sums of z^4 lose digits that the discriminant needs.
    struct Parabola {
        double a = 0, b = 0, c = 0;
        double origin = 0;
    };

    // The beam as measured (behind the lens).
    struct Beam {
        double z0 = 0;    // waist position
        double D = 0;     // sqrt(4ac - b^2), NaN when negative
        double zR = 0;    // Rayleigh range
        double theta = 0; // divergence, full angle
        double d0 = 0;    // waist diameter
        double m2 = 0;
    };

    // The beam in front of the lens.
    struct LensBeam {
        double m = 0; // lens magnification
        double z0 = 0;
        double d0 = 0;
        double zR = 0;
        double theta = 0;
        double bpp = 0; // mm mrad
    };

    // Needs at least three distinct abscissae; fewer give non-finite coefficients.
    static Parabola FitParabola(std::span<const double> z, std::span<const double> d2);
    // M2 = factor * pi / (8 lambda) * D; the factor is 1.5 with the M2 correction on.
    static Beam Solve(const Parabola& p, double wavelength, double m2Factor = 1.0);
    static LensBeam ThroughLens(const Beam& beam, double focalLength);
};
