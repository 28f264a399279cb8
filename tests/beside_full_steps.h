#pragma once

// A gas flown by free flight beside the same gas flown by full steps, compared after every
// step: the yardstick of the tests of free flight's parts. Each part promises what the full
// step computes where the part acts (the walls' sums, the force on the particles close
// enough to feel it), so a case that reaches a part's edge fails here when the part breaks
// its promise there. Built on gas_fixture.h alone.
#include "gas_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

namespace fixture {

// What a case is there to reach, as full steps show it: called after each compared step t
// with the gas of full steps and its velocities before that step; the case fails unless it
// holds in at least one step, so that a case whose layout no longer reaches its edge says so.
using Reached = std::function<bool(const IdealGaz& full, int t, const Vectors& before)>;

struct Case {
    const char* name;
    std::uint32_t seed;
    std::function<void(IdealGaz&)> setUp;  // from the gas of the seed
    int steps;
    Reached reached;
    // The gases are compared after every step from this one on; before it, no velocity may
    // change but by the walls' sign, as the first comparison checks bit for bit.
    int compareFrom = 0;
    // A change between steps, made to both gases before step changeAt, after which the gas of
    // free flight is restarted.
    int changeAt = -1;
    std::function<void(IdealGaz&)> change = nullptr;
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A case's test is named by the case.
inline std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Full steps change the magnitude of a velocity component of particle i (in step `at`, or in
// any step where at < 0): the force acts on it.
inline Reached kicks(int i, int at = -1)
{
    return [i, at](const IdealGaz& full, int t, const Vectors& before) {
        const Vectors after = velocities(full);
        bool moved = false;
        for (int k = 0; k < 3; ++k) {
            moved = moved || std::abs(after[i][k]) != std::abs(before[i][k]);
        }
        return moved && (at < 0 || t == at);
    };
}

// Full steps turn particle i along axis (x, y, z: 0, 1, 2), in step `at` (or in any step
// where at < 0): a wall reverses that component.
inline Reached turns(int i, int axis, int at = -1)
{
    return [i, axis, at](const IdealGaz& full, int t, const Vectors& before) {
        const double v = velocities(full)[i][axis];
        return v == -before[i][axis] && v != 0 && (at < 0 || t == at);
    };
}

// The spacing of the doubles at v: the most one rounding of a result near v can move it.
inline double spacing(double v)
{
    return std::nextafter(std::abs(v), std::numeric_limits<double>::infinity()) - std::abs(v);
}

inline bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Per particle, the sum of the magnitudes of its pair terms' kicks, kq2 / d^2 / m dt, at the
// positions p: the most the force of a step can move one of its velocity components, before
// the rounding of the sum.
inline std::array<double, N> kickBounds(const Vectors& p)
{
    std::array<double, N> k{};
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            const double dx = p[i][0] - p[j][0], dy = p[i][1] - p[j][1], dz = p[i][2] - p[j][2];
            const double d2 = dx * dx + dy * dy + dz * dz;
            k[i] += d2 > 0 ? IdealGaz::kq2 / d2 / IdealGaz::m * IdealGaz::dt : 0;
        }
    }
    return k;
}

// The case flown both ways. Every component agrees bit for bit (NaN for NaN) until the force
// can reach it; wherever full steps change a velocity's magnitude in a step, free flight must
// change it in that step; and the rest agrees within the rounding that the force, summed in
// another order, allows:
//  - A component v can change in a step only where the kick bound K of its particle reaches
//    |v| 2^-55: below, the pass's kick (within (1 + 1.5e-14) K, its own roundings) leaves v
//    bit for bit (the lemma of free flight), in both gases. Where it can, the kick of either
//    gas is within (N + 1) 2^-52 K of the exact sum of its terms (N - 1 terms, each rounded,
//    and the sum's N - 2 roundings, 3 more for f / m dt), so the two within twice that, and
//    the sum with v may round the other way: one spacing of v more.
//  - A position moves by v dt: by its velocity's tolerance times dt, and once it or its
//    velocity may differ, its own rounding may too: one spacing more each step.
//  - A wall's sum adds 2 m |v| of each particle it turns: it may differ by 2 m times the
//    tolerance of that component, over the particles, and then by its own rounding, a spacing
//    for each of its N terms at most. The energy likewise, by m |v| times each component's
//    tolerance (the square's derivative, with the tolerance as room for its second order).
// Each tolerance is made 1e-3 larger for the roundings of its own arithmetic.
inline void expectFreeFlightAsFullSteps(const Case& c)
{
    constexpr double eps = 0x1p-52;
    std::unique_ptr<IdealGaz> fast = gasOf(c.seed), full = gasOf(c.seed);
    c.setUp(*fast);
    c.setUp(*full);
    restart(*fast);
    std::array<std::array<double, 6>, N> tol{};  // x, y, z, vx, vy, vz of each particle
    bool reached = false;
    const auto changeBefore = [&](int t) {
        if (t == c.changeAt) {
            c.change(*fast);
            c.change(*full);
            restart(*fast);
        }
    };
    // Up to compareFrom, in runs of steps between changes.
    for (int t = 0; t < c.compareFrom;) {
        changeBefore(t);
        const int to = c.changeAt > t && c.changeAt < c.compareFrom ? c.changeAt : c.compareFrom;
        runSteps(*fast, to - t);
        runFullSteps(*full, to - t);
        t = to;
    }
    for (int t = c.compareFrom; t < c.steps; ++t) {
        changeBefore(t);
        const Vectors before = velocities(*full), fastBefore = velocities(*fast);
        const std::array<double, N> kick = kickBounds(positions(*full));
        runSteps(*fast, 1);
        runFullSteps(*full, 1);
        const Vectors after = velocities(*full), fastAfter = velocities(*fast);
        const Vectors p = positions(*full), q = positions(*fast);
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < 3; ++k) {
                if (!same(std::abs(after[i][k]), std::abs(before[i][k]))) {
                    ASSERT_FALSE(same(std::abs(fastAfter[i][k]), std::abs(fastBefore[i][k])))
                        << c.name << ", step " << t << ": full steps change the "
                        << "xyz"[k] << " velocity of particle " << i << ", free flight not";
                }
            }
        }
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < 3; ++k) {
                const double v = after[i][k];
                if (2 * kick[i] >= std::abs(before[i][k]) * 0x1p-55) {
                    tol[i][k + 3] += 2 * (N + 1) * eps * kick[i] * (1 + 1e-3) + spacing(v);
                }
                if (tol[i][k] > 0 || tol[i][k + 3] > 0) {
                    tol[i][k] += tol[i][k + 3] * IdealGaz::dt * (1 + 1e-3) + spacing(p[i][k]);
                }
            }
            static constexpr const char* field[6] = {"x", "y", "z", "vx", "vy", "vz"};
            for (int k = 0; k < 6; ++k) {
                const double a = k < 3 ? q[i][k] : fastAfter[i][k - 3];
                const double b = k < 3 ? p[i][k] : after[i][k - 3];
                if (!(tol[i][k] > 0)) {
                    ASSERT_TRUE(same(a, b)) << c.name << ", step " << t << ": " << field[k]
                                            << " of particle " << i << ", out of the force's reach";
                } else {
                    ASSERT_NEAR(a, b, tol[i][k])
                        << c.name << ", step " << t << ": " << field[k] << " of particle " << i
                        << ", which the force moves";
                }
            }
        }
        std::array<double, 3> wallTol{};
        double energyTol = 0;
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < 3; ++k) {
                wallTol[k] += IdealGaz::twom * tol[i][k + 3];
                energyTol += IdealGaz::m * (std::abs(after[i][k]) + tol[i][k + 3]) * tol[i][k + 3];
            }
        }
        const WallSums ws = wallSums(*fast), wf = wallSums(*full);
        static constexpr const char* wall[6] = {"x low",  "x high", "y low",
                                                "y high", "z low",  "z high"};
        for (int k = 0; k < 7; ++k) {
            const double a = k < 6 ? ws[k] : energy(*fast), b = k < 6 ? wf[k] : energy(*full);
            const double own = k < 6 ? wallTol[k / 2] : energyTol;
            const char* what = k < 6 ? wall[k] : "energy";
            if (!(own > 0)) {
                ASSERT_TRUE(same(a, b)) << c.name << ", step " << t << ": the sum of the " << what;
            } else {
                ASSERT_NEAR(a, b, own * (1 + 1e-3) + N * spacing(b))
                    << c.name << ", step " << t << ": the sum of the " << what;
            }
        }
        reached = reached || c.reached(*full, t, before);
    }
    EXPECT_TRUE(reached) << c.name << ": the layout no longer reaches what it is there for";
}

}  // namespace fixture
