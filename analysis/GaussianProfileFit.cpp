/*
 * Fits a Gaussian to one profile by varying a single parameter, its 1/e2 radius in samples. The
 * amplitude (the sum of the samples) and the centre (their mean position) are worked out first and
 * held fixed, and the GSL solver adjusts the radius through the residual and Jacobian callbacks.
 * The result is then sampled into the caller's curve, rated against the data and scaled for the
 * arm's angle. Each thread keeps its own solver, so fits on different threads share no work space.
 */
#include "analysis/GaussianProfileFit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlin.h>

namespace {

// 2/pi as the fit has always stored it; its square root scales the model.
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr int kMaxIterations = 500;
constexpr double kTolerance = 1e-15;
constexpr double kPi = 3.14159265358979323846;

// The library's default handler aborts the program on an error; here an error is a return code.
void disableLibraryAbort() {
    static std::once_flag once;
    // The handler setting belongs to the whole process, so it is made once however many threads
    // fit.
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

int saturatingInt(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    // Casting a float outside the int range is undefined, so the limits are tested first. As a
    // float this constant rounds up to 2147483648, the first value that no longer fits.
    if (v >= 2147483647.0f) {
        return INT_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

int saturatingInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT_MAX;
    }
    if (v <= -2147483648.0) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

// The common exit for a profile that cannot be fitted: curve and results are zeroed so that no old
// values remain. It is also called with a null curve or a length of zero or less, hence the test
// before filling.
int rejectFit(float* fitted, int n, int& centre, int& width, float& fitPercent,
              float& roughnessPercent) {
    if (fitted != nullptr && n > 0) {
        std::fill_n(fitted, n, 0.0f);
    }
    centre = 0;
    width = 0;
    fitPercent = 0.0f;
    roughnessPercent = 0.0f;
    return -1;
}

// The solver of one thread, kept for the next fit of the same length: a live capture fits two
// profiles per frame, and a new solver each time is an allocation and clearing of its work space
// per fit, and a return of it to the system afterwards. `gsl_multifit_fdfsolver_set` starts every
// fit from the given parameters with the solver's state reset, so a fit does not depend on
// the ones before it.
class SolverOfThisThread {
public:
    SolverOfThisThread() = default;
    // The object owns raw GSL pointers, and a copy would free them a second time.
    SolverOfThisThread(const SolverOfThisThread&) = delete;
    SolverOfThisThread& operator=(const SolverOfThisThread&) = delete;
    ~SolverOfThisThread() { release(); }

    // The solver for `n` samples and one parameter, and its parameter vector; false when they
    // cannot be had.
    bool prepare(std::size_t n) {
        if (m_solver != nullptr && m_parameters != nullptr && m_n == n) {
            return true;
        }
        // A solver's work space is sized for one sample count, so a new length means freeing the
        // old one first.
        release();
        m_parameters = gsl_vector_alloc(1);
        m_solver = gsl_multifit_fdfsolver_alloc(gsl_multifit_fdfsolver_lmsder, n, 1);
        // With the abort handler off, a failed allocation comes back as null. One of the two may
        // still have succeeded, and release frees whichever exists.
        if (m_parameters == nullptr || m_solver == nullptr) {
            release();
            return false;
        }
        m_n = n;
        return true;
    }

    gsl_multifit_fdfsolver* solver() const { return m_solver; }
    gsl_vector* parameters() const { return m_parameters; }

private:
    void release() {
        if (m_solver != nullptr) {
            gsl_multifit_fdfsolver_free(m_solver);
        }
        if (m_parameters != nullptr) {
            gsl_vector_free(m_parameters);
        }
        m_solver = nullptr;
        m_parameters = nullptr;
        m_n = 0;
    }

    gsl_multifit_fdfsolver* m_solver = nullptr;
    gsl_vector* m_parameters = nullptr;
    std::size_t m_n = 0;
};

} // namespace

int GaussianProfileResidual(const gsl_vector* x, void* params, gsl_vector* f) {
    const auto* p = static_cast<const GaussianFitParams*>(params);
    if (p->n == 0) {
        return GSL_SUCCESS;
    }
    const double w = gsl_vector_get(x, 0);
    // This factor makes the area under the curve equal the amplitude for any w: a wider curve
    // becomes lower. That is why the radius alone can be fitted.
    const double scale = p->amplitude * std::sqrt(kTwoOverPi) / w;
    for (std::uint32_t i = 0; i < p->n; ++i) {
        const double u = static_cast<double>(i) - p->centre;
        const double model = scale * std::exp(-2.0 * u * u / (w * w));
        gsl_vector_set(f, i, model - p->values[i]);
    }
    return GSL_SUCCESS;
}

int GaussianProfileJacobian(const gsl_vector* x, void* params, gsl_matrix* jacobian) {
    const auto* p = static_cast<const GaussianFitParams*>(params);
    if (p->n == 0) {
        return GSL_SUCCESS;
    }
    const double w = gsl_vector_get(x, 0);
    const double w2 = w * w;
    const double scale = p->amplitude * std::sqrt(kTwoOverPi);
    for (std::uint32_t i = 0; i < p->n; ++i) {
        const double u = static_cast<double>(i) - p->centre;
        const double e = std::exp(-2.0 * u * u / w2);
        // The derivative of the model by w; the measured values do not depend on w and drop out.
        // It is zero at u = w/2, negative nearer the centre and positive further out. It must be
        // kept in step with the model in GaussianProfileResidual.
        gsl_matrix_set(jacobian, i, 0, scale * e * (4.0 * u * u / w2 - 1.0) / w2);
    }
    return GSL_SUCCESS;
}

int GaussianProfileResidualAndJacobian(const gsl_vector* x, void* params, gsl_vector* f,
                                       gsl_matrix* jacobian) {
    GaussianProfileResidual(x, params, f);
    GaussianProfileJacobian(x, params, jacobian);
    return GSL_SUCCESS;
}

int FitGaussianProfile(const float* values, int n, float* fitted, int& centre, int& width,
                       float& fitPercent, float& roughnessPercent, float angle) {
    if (values == nullptr || fitted == nullptr || n <= 0) {
        return rejectFit(fitted, n, centre, width, fitPercent, roughnessPercent);
    }
    disableLibraryAbort();

    double amplitude = 0.0;
    double firstMoment = 0.0;
    double maximum = 0.0;
    for (int i = 0; i < n; ++i) {
        amplitude += values[i];
        firstMoment += static_cast<float>(i) * values[i];
        maximum = std::max(maximum, static_cast<double>(values[i]));
    }
    // Samples 1, 2, 1 sum to 4 with a first moment of 4, so the centre is 1. A zero sum makes this
    // division meaningless, and the test below rejects it before the mean is used.
    const double mean = firstMoment / amplitude;
    if (!(amplitude > 0.0) || !(maximum > 0.0) || !std::isfinite(amplitude) ||
        !std::isfinite(mean)) {
        return rejectFit(fitted, n, centre, width, fitPercent, roughnessPercent);
    }

    // Start from half the extent above 13.5 % of the maximum, but never below one sample: a narrow
    // beam would otherwise start the solver at a radius of zero.
    double start = 0.0;
    if (n > 1) {
        const double level = maximum / std::exp(2.0);
        int first = 0;
        for (int i = 0; i <= n - 2; ++i) {
            if (values[i] > level) {
                first = i;
                break;
            }
        }
        int last = 0;
        for (int i = n - 1; i >= 0; --i) {
            if (values[i] > level) {
                last = i;
                break;
            }
        }
        // Integer division drops the half: first 10 and last 31 give 10, while first 4 and last 5
        // give 0, which the next step raises to 1.
        start = static_cast<double>((last - first) / 2);
    }
    start = std::max(start, 1.0);

    GaussianFitParams params;
    params.n = static_cast<std::uint32_t>(n);
    params.amplitude = amplitude;
    params.centre = mean;
    params.values = values;

    gsl_multifit_function_fdf function;
    function.f = GaussianProfileResidual;
    function.df = GaussianProfileJacobian;
    function.fdf = GaussianProfileResidualAndJacobian;
    function.n = static_cast<std::size_t>(n);
    function.p = 1;
    function.params = &params;

    thread_local SolverOfThisThread kept;
    if (!kept.prepare(static_cast<std::size_t>(n))) {
        return rejectFit(fitted, n, centre, width, fitPercent, roughnessPercent);
    }
    gsl_multifit_fdfsolver* solver = kept.solver();
    gsl_vector* parameters = kept.parameters();
    gsl_vector_set(parameters, 0, start);
    // The starting radius stands as the result if the solver cannot be set up.
    double radius = start;
    // The solver keeps the address of `function`, a local of this call, so a reused solver must be
    // set again before it iterates.
    if (gsl_multifit_fdfsolver_set(solver, &function, parameters) == GSL_SUCCESS) {
        int iterations = 0;
        while (true) {
            ++iterations;
            // A status other than success also comes when no further progress is possible, so it
            // ends the loop without rejecting the fit; the latest estimate is read below.
            if (gsl_multifit_fdfsolver_iterate(solver) != GSL_SUCCESS) {
                break;
            }
            // Stops once the last step is smaller than the tolerance plus the tolerance times the
            // radius.
            if (gsl_multifit_test_delta(solver->dx, solver->x, kTolerance, kTolerance) !=
                GSL_CONTINUE) {
                break;
            }
            if (iterations >= kMaxIterations) {
                break;
            }
        }
        radius = gsl_vector_get(solver->x, 0);
    }

    const float radiusF = static_cast<float>(radius);
    const float scale = static_cast<float>(std::sqrt(kTwoOverPi) * amplitude / radiusF);
    const float radius2 = radiusF * radiusF;
    // A tiny radius can be nonzero while its square underflows to zero in float, so both are
    // tested before the curve divides by the square.
    if (!std::isfinite(radiusF) || radiusF == 0.0f || !std::isfinite(scale) || !(radius2 > 0.0f) ||
        !std::isfinite(radius2)) {
        return rejectFit(fitted, n, centre, width, fitPercent, roughnessPercent);
    }
    for (int i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) - mean;
        fitted[i] = static_cast<float>(scale * std::exp(-2.0 * u * u / radius2));
    }

    float deviationSum = 0.0f;
    float fittedSum = 0.0f;
    float deviationMax = 0.0f;
    float valueMax = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = std::fabs(values[i] - fitted[i]);
        deviationSum += d;
        fittedSum += fitted[i];
        deviationMax = std::max(deviationMax, d);
        valueMax = std::max(valueMax, values[i]);
    }
    // The summed deviation relative to the area of the fitted curve: 20 against 200 gives 90 %. A
    // deviation larger than that area makes the figure negative.
    fitPercent = (1.0f - deviationSum / fittedSum) * 100.0f;
    // The worst single deviation relative to the highest sample, which the earlier check on the
    // maximum keeps above zero: 5 against 100 gives 5 %.
    roughnessPercent = deviationMax / valueMax * 100.0f;

    // Scales axis steps to lengths along the tilted arm: at 45 degrees the factor is about 1.414,
    // so a radius of 100 becomes 141.
    const float g = 1.0f / std::cos(static_cast<float>(static_cast<double>(angle) * kPi / 180.0));
    // The fraction is dropped both before and after scaling, so a mean of 10.9 at 0 degrees gives
    // 10.
    centre = saturatingInt(static_cast<float>(saturatingInt(mean)) * g);
    width = saturatingInt(static_cast<float>(saturatingInt(radiusF)) * g);
    return 0;
}
