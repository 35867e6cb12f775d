#pragma once

#include <utility>
#include <vector>

// Least-squares fit of y = a x^2 + b x + c through the 3 x 3 normal equations (Cramer's rule).
// Each coefficient is computed on first request after the last AddPoint and then cached.
class CQuadraticRegression {
public:
    void AddPoint(double x, double y);
    // Each throws std::runtime_error("Insufficient pairs of co-ordinates") with fewer than three
    // pairs. Degenerate x values (fewer than three distinct) give infinite or NaN coefficients.
    double GetA();
    double GetB();
    double GetC();

private:
    struct Sums {
        double s00, s10, s20, s30, s40, s01, s11, s21;
    };
    Sums ComputeSums() const;
    void RequirePairs() const;

    std::vector<std::pair<double, double>> m_points;
    bool m_aCached = false;
    double m_a = 0.0;
    bool m_bCached = false;
    double m_b = 0.0;
    bool m_cCached = false;
    double m_c = 0.0;
};
