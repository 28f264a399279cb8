#pragma once

// The few things the tests of free flight's parts do to a gas: lay it out, step it (by free
// flight or by full steps) and read what a step leaves. They go through here alone, so that
// the gas's insides may change and only this file with them.
#include "gas/IdealGaz.h"
#include "gas/speeds.h"
#include "gas/windows.h"

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>

namespace fixture {

constexpr int N = IdealGaz::N;

// The constants the parts work with. A component below slowSpeed is slow: its particle is
// pushed every step. A push that changes a particle's z move by at most moveSlack a step
// keeps its reference in the pairs' calendar, whose windows are made anew at least every
// horizon steps.
constexpr double slowSpeed = Speeds::slowSpeed;
constexpr double moveSlack = PairCalendar::moveSlack;
constexpr int horizon = static_cast<int>(PairCalendar::horizon);

// Per particle, the x, y and z of a position or a velocity.
using Vectors = std::array<std::array<double, 3>, N>;
// Each wall's sum of the momentum handed to it in the last step: x low, x high, y low, y high,
// z low, z high.
using WallSums = std::array<double, 6>;

struct Pressures {
    double P1, P2;        // the last block's experiment and formula pressures
    double sumP1, sumP2;  // the run's means
};

// The gas of a seed, as the programs draw it.
inline std::unique_ptr<IdealGaz> gasOf(std::uint32_t seed)
{
    return std::make_unique<IdealGaz>(seed);
}

inline void place(IdealGaz& g, int i, double x, double y, double z, double vx, double vy, double vz)
{
    g.x[i] = x;
    g.y[i] = y;
    g.z[i] = z;
    g.vx[i] = vx;
    g.vy[i] = vy;
    g.vz[i] = vz;
}

inline void setBox(IdealGaz& g, double lx, double ly, double lz, double r)
{
    g.lx = lx;
    g.ly = ly;
    g.lz = lz;
    g.r = r;
}

struct Box {
    double lx, ly, lz, r;
};

inline Box box(const IdealGaz& g) { return {g.lx, g.ly, g.lz, g.r}; }

inline Vectors positions(const IdealGaz& g)
{
    Vectors p{};
    for (int i = 0; i < N; ++i) {
        p[i] = {g.x[i], g.y[i], g.z[i]};
    }
    return p;
}

inline Vectors velocities(const IdealGaz& g)
{
    Vectors v{};
    for (int i = 0; i < N; ++i) {
        v[i] = {g.vx[i], g.vy[i], g.vz[i]};
    }
    return v;
}

inline WallSums wallSums(const IdealGaz& g)
{
    return {g.impxlow, g.impxhigh, g.impylow, g.impyhigh, g.impzlow, g.impzhigh};
}

inline double energy(const IdealGaz& g) { return g.E; }

// What the gas knows from its last steps is forgotten: the arrays are the state from here on.
// Every write through a field tells the next step to learn anew, a value written back as it
// was among them.
inline void restart(IdealGaz& g)
{
    const double x0 = g.x[0];
    g.x[0] = x0;
}

// n steps of free flight; after each, every position, velocity and sum is that of the step.
inline void runSteps(IdealGaz& g, int n)
{
    g.fullSteps = false;
    for (int t = 0; t < n; ++t) {
        g.step();
    }
}

// n full steps: every pair's force computed, every wall tested; the yardstick.
inline void runFullSteps(IdealGaz& g, int n)
{
    g.fullSteps = true;
    for (int t = 0; t < n; ++t) {
        g.step();
    }
}

// The whole experiment by free flight, its report written to `out`.
inline Pressures runCycle(IdealGaz& g, std::ostream& out)
{
    g.fullSteps = false;
    g.cycle(out);
    return {g.P1, g.P2, g.sumP1, g.sumP2};
}

}  // namespace fixture
