#pragma once

// A least-squares hyperbola d(z) = d0 sqrt(1 + ((z - z0)/zR)^2) through measured beam diameters,
// found another way than the program finds it: for a given waist position and Rayleigh range the
// best d0 is linear and exact, and those two are searched on a grid and then by Nelder-Mead
// simplex. Units are the caller's (um against mm, say): theta = d0 / zR in um/mm = mrad.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace lumetra::test {

struct ReferenceCaustic {
    double z0 = 0, d0 = 0, zR = 0, theta = 0;
    double cost = 0;
    // M2 for a wavelength in nm, with d0 in um and z in mm.
    double m2(double wavelengthNm) const {
        return std::numbers::pi * (d0 * 1e-6) * (theta * 1e-3) / (4.0 * wavelengthNm * 1e-9);
    }
};

class ReferenceCausticFit {
public:
    static ReferenceCaustic fit(const std::vector<double>& z, const std::vector<double>& d) {
        ReferenceCausticFit f(z, d);
        return f.run();
    }

private:
    ReferenceCausticFit(const std::vector<double>& z, const std::vector<double>& d)
        : m_z(z), m_d(d) {}

    // The cost and best d0 at waist z0, Rayleigh range exp(logZr).
    double cost(double z0, double logZr, double* d0Out = nullptr) const {
        const double zR = std::exp(logZr);
        double dg = 0, gg = 0;
        for (std::size_t i = 0; i < m_z.size(); ++i) {
            const double u = (m_z[i] - z0) / zR;
            const double g = std::sqrt(1 + u * u);
            dg += m_d[i] * g;
            gg += g * g;
        }
        const double d0 = dg / gg;
        double sum = 0;
        for (std::size_t i = 0; i < m_z.size(); ++i) {
            const double u = (m_z[i] - z0) / zR;
            const double r = m_d[i] - d0 * std::sqrt(1 + u * u);
            sum += r * r;
        }
        if (d0Out != nullptr) {
            *d0Out = d0;
        }
        return sum;
    }

    ReferenceCaustic run() const {
        const auto [lo, hi] = std::minmax_element(m_z.begin(), m_z.end());
        const double span = *hi - *lo;
        std::array<double, 2> best{*lo, std::log(span)};
        double bestCost = std::numeric_limits<double>::infinity();
        for (int i = 0; i <= 200; ++i) {
            const double z0 = *lo - span + 3 * span * i / 200.0;
            for (int j = 0; j <= 120; ++j) {
                const double logZr = std::log(span * 1e-4) + std::log(1e5) * j / 120.0;
                const double c = cost(z0, logZr);
                if (c < bestCost) {
                    bestCost = c;
                    best = {z0, logZr};
                }
            }
        }
        // Nelder-Mead on (z0, log zR), restarted once from its own end.
        for (int restart = 0; restart < 3; ++restart) {
            std::array<std::array<double, 2>, 3> p{
                best, std::array<double, 2>{best[0] + span / 50, best[1]},
                std::array<double, 2>{best[0], best[1] + 0.1}};
            std::array<double, 3> f{};
            for (int k = 0; k < 3; ++k) {
                f[k] = cost(p[k][0], p[k][1]);
            }
            for (int iteration = 0; iteration < 5000; ++iteration) {
                std::array<int, 3> order{0, 1, 2};
                std::sort(order.begin(), order.end(), [&](int a, int b) { return f[a] < f[b]; });
                const int b = order[0], m = order[1], w = order[2];
                const std::array<double, 2> c{(p[b][0] + p[m][0]) / 2, (p[b][1] + p[m][1]) / 2};
                const auto at = [&](double t) {
                    return std::array<double, 2>{c[0] + t * (p[w][0] - c[0]),
                                                 c[1] + t * (p[w][1] - c[1])};
                };
                const auto r = at(-1);
                const double fr = cost(r[0], r[1]);
                if (fr < f[b]) {
                    const auto e = at(-2);
                    const double fe = cost(e[0], e[1]);
                    p[w] = fe < fr ? e : r;
                    f[w] = std::min(fe, fr);
                } else if (fr < f[m]) {
                    p[w] = r;
                    f[w] = fr;
                } else {
                    const auto k = at(0.5);
                    const double fk = cost(k[0], k[1]);
                    if (fk < f[w]) {
                        p[w] = k;
                        f[w] = fk;
                    } else {
                        for (int s : {m, w}) {
                            p[s] = {(p[s][0] + p[b][0]) / 2, (p[s][1] + p[b][1]) / 2};
                            f[s] = cost(p[s][0], p[s][1]);
                        }
                    }
                }
                if (std::abs(p[w][0] - p[b][0]) < 1e-12 * span &&
                    std::abs(p[w][1] - p[b][1]) < 1e-12) {
                    break;
                }
            }
            const int b = static_cast<int>(std::min_element(f.begin(), f.end()) - f.begin());
            best = p[b];
        }
        ReferenceCaustic out;
        out.z0 = best[0];
        out.zR = std::exp(best[1]);
        out.cost = cost(best[0], best[1], &out.d0);
        out.theta = out.d0 / out.zR;
        return out;
    }

    const std::vector<double>& m_z;
    const std::vector<double>& m_d;
};

} // namespace lumetra::test
