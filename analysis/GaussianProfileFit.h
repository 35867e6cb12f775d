#pragma once

#include <cstdint>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

// What the solver's callbacks see of one profile fit.
struct GaussianFitParams {
    std::uint32_t n = 0;
    double amplitude = 0.0; // sum of the profile
    double centre = 0.0;    // first moment of the profile, in samples
    const float* values = nullptr;
};

// Solver callbacks for the one-parameter model
//   f(i; w) = A sqrt(2/pi) / w exp(-2 (i - c)^2 / w^2),
// whose area is A and whose 1/e^2 radius is w samples. `params` is a GaussianFitParams.
int GaussianProfileResidual(const gsl_vector* x, void* params, gsl_vector* f);
int GaussianProfileJacobian(const gsl_vector* x, void* params, gsl_matrix* jacobian);
int GaussianProfileResidualAndJacobian(const gsl_vector* x, void* params, gsl_vector* f,
                                       gsl_matrix* jacobian);

// Fits the model above to `values[0..n)` by scaled Levenberg-Marquardt on the radius alone (area
// and centre come from the profile's sum and first moment). Writes the fitted curve to
// `fitted[0..n)`, the centre and the 1/e^2 radius in whole samples divided by cos(angle degrees),
// and two figures: fit percent (100 minus the summed deviation relative to the fitted area) and
// roughness percent (largest deviation relative to the profile's peak).
// Returns 0 for a fit. A profile that cannot be fitted (empty, no value above zero, a sum that is
// not positive, or a radius that is not a finite non-zero number) returns -1 with the curve, the
// centre, the width and both figures at 0.
int FitGaussianProfile(const float* values, int n, float* fitted, int& centre, int& width,
                       float& fitPercent, float& roughnessPercent, float angle);
