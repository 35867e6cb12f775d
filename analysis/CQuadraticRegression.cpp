/*
 * Keeps the raw points and, for a coefficient not yet cached, sums their powers afresh and divides
 * two 3 x 3 determinants. The three getters share the points and the denominator but cache
 * separately, so asking for all three walks the points three times. AddPoint drops all three
 * cached values.
 */
#include "analysis/CQuadraticRegression.h"

#include <cmath>
#include <stdexcept>

void CQuadraticRegression::AddPoint(double x, double y) {
    m_points.emplace_back(x, y);
    m_aCached = m_bCached = m_cCached = false;
}

void CQuadraticRegression::RequirePairs() const {
    if (m_points.size() < 3) {
        throw std::runtime_error("Insufficient pairs of co-ordinates");
    }
}

CQuadraticRegression::Sums CQuadraticRegression::ComputeSums() const {
    Sums s{};
    s.s00 = static_cast<double>(m_points.size());
    for (const auto& [x, y] : m_points) {
        s.s10 += x;
        s.s20 += std::pow(x, 2);
        s.s30 += std::pow(x, 3);
        s.s40 += std::pow(x, 4);
        s.s01 += y;
        s.s11 += x * y;
        s.s21 += std::pow(x, 2) * y;
    }
    return s;
}

namespace {

// Determinant of the rows (s40, s30, s20), (s30, s20, s10), (s20, s10, s00), expanded along the
// first column. For x = 0, 1, 2 the sums s00 to s40 are 3, 3, 5, 9, 17 and the result is 4.
double determinant(double s00, double s10, double s20, double s30, double s40) {
    return s40 * (s20 * s00 - s10 * s10) - s30 * (s30 * s00 - s10 * s20) +
           s20 * (s30 * s10 - s20 * s20);
}

} // namespace

double CQuadraticRegression::GetA() {
    RequirePairs();
    if (!m_aCached) {
        const Sums s = ComputeSums();
        // The right-hand sides s21, s11, s01 replace the first column: points (0, 1), (1, 2), (2,
        // 5) give 4 / 4 = 1.
        m_a = (s.s21 * (s.s20 * s.s00 - s.s10 * s.s10) - s.s11 * (s.s30 * s.s00 - s.s10 * s.s20) +
               s.s01 * (s.s30 * s.s10 - s.s20 * s.s20)) /
              determinant(s.s00, s.s10, s.s20, s.s30, s.s40);
        m_aCached = true;
    }
    return m_a;
}

double CQuadraticRegression::GetB() {
    RequirePairs();
    if (!m_bCached) {
        const Sums s = ComputeSums();
        // Here they replace the second column; the same points give 0 / 4 = 0.
        m_b = (s.s40 * (s.s11 * s.s00 - s.s01 * s.s10) - s.s30 * (s.s21 * s.s00 - s.s01 * s.s20) +
               s.s20 * (s.s21 * s.s10 - s.s11 * s.s20)) /
              determinant(s.s00, s.s10, s.s20, s.s30, s.s40);
        m_bCached = true;
    }
    return m_b;
}

double CQuadraticRegression::GetC() {
    RequirePairs();
    if (!m_cCached) {
        const Sums s = ComputeSums();
        m_c = (s.s40 * (s.s20 * s.s01 - s.s10 * s.s11) - s.s30 * (s.s30 * s.s01 - s.s10 * s.s21) +
               s.s20 * (s.s30 * s.s11 - s.s20 * s.s21)) /
              determinant(s.s00, s.s10, s.s20, s.s30, s.s40);
        m_cCached = true;
    }
    return m_c;
}
