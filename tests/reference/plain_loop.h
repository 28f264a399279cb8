#pragma once

#include "gas/IdealGaz.h"

#include <algorithm>
#include <array>
#include <cmath>

// The pair pass as it reads in a textbook: one pair at a time in the order i < j, a branch
// for the coincident pair, the force summed as it comes. The same force as
// IdealGaz::changeforce by another formula, kq2 (1/sqrt(d2))^3 where the pass computes
// kq2 / (d2 sqrt(d2)), summed in another order: the two agree to rounding. It has internal
// linkage on purpose: each source that includes it compiles its own copy with its own flags
// (plain -O2, or the pair pass's).
namespace {

inline void plainLoop(IdealGaz& g)
{
    constexpr int N = IdealGaz::N;
    for (int i = 0; i < N; ++i) {
        g.fx[i] = g.fy[i] = g.fz[i] = 0;
    }
    for (int i = 0; i < N; ++i) {
        for (int j = i + 1; j < N; ++j) {
            const double dx = g.x[i] - g.x[j];
            const double dy = g.y[i] - g.y[j];
            const double dz = g.z[i] - g.z[j];
            const double d2 = dx * dx + dy * dy + dz * dz;
            if (d2 == 0) {
                continue;  // no direction, no force
            }
            const double inv_d = 1 / std::sqrt(d2);
            const double s = IdealGaz::kq2 * inv_d * inv_d * inv_d;
            g.fx[i] += s * dx;
            g.fy[i] += s * dy;
            g.fz[i] += s * dz;
            g.fx[j] -= s * dx;
            g.fy[j] -= s * dy;
            g.fz[j] -= s * dz;
        }
    }
}

// The force plainLoop leaves on particle i alone, bit for bit: its pairs with j < i in the
// order the outer loop meets them (as the second of the pair, so subtracted), then those with
// j > i. A hundredth of the work, for a test that follows one particle.
inline std::array<double, 3> plainLoopOn(const IdealGaz& g, int i)
{
    constexpr int N = IdealGaz::N;
    std::array<double, 3> f{};
    for (int j = 0; j < N; ++j) {
        if (j == i) {
            continue;
        }
        const int a = std::min(i, j), b = std::max(i, j);
        const double dx = g.x[a] - g.x[b];
        const double dy = g.y[a] - g.y[b];
        const double dz = g.z[a] - g.z[b];
        const double d2 = dx * dx + dy * dy + dz * dz;
        if (d2 == 0) {
            continue;
        }
        const double inv_d = 1 / std::sqrt(d2);
        const double s = IdealGaz::kq2 * inv_d * inv_d * inv_d;
        if (j > i) {
            f[0] += s * dx;
            f[1] += s * dy;
            f[2] += s * dz;
        } else {
            f[0] -= s * dx;
            f[1] -= s * dy;
            f[2] -= s * dz;
        }
    }
    return f;
}

}  // namespace
