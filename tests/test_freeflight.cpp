// The proof of free flight (doc/proof.md) against the computation it stands in for. A step
// skips the pair pass and the velocity update of every particle it proves unmoved, so
// (claim 17):
//  - where it proves a velocity unmoved, the full pass and update must leave every bit;
//  - a run of such steps must keep, bit for bit, every particle it never had to push, and
//    agree to rounding with a run of full steps on the ones it pushed;
//  - the force must still act through cycle() where it can.
#include "gas/IdealGaz.h"
#include "gas/speeds.h"
#include "gas/windows.h"
#include "gas_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int N = IdealGaz::N;
constexpr double dt = IdealGaz::dt, m = IdealGaz::m, kq2 = IdealGaz::kq2;
constexpr int stepsPerRun = IdealGaz::blocks * IdealGaz::stepsPerBlock;
constexpr double eps = 0x1p-52;  // the spacing of the doubles at 1

// The lemma the proof rests on (doc/proof.md, claim 2): for v with 2^e <= |v| < 2^(e+1), any
// |b| <= |v| 2^-55 leaves fl(v + b) = v, while a push toward 0 of just over |v| 2^-54 moves
// v = 2^e. Over every exponent, subnormals included, each sign, and a few mantissas.
TEST(FreeFlightLemma, AddingAQuarterOfTheSpacingBelowChangesNoBit)
{
    std::mt19937_64 gen(55);
    std::uniform_real_distribution<double> mantissa(1, 2);
    for (int e = -1074; e <= 1023; ++e) {
        for (int trial = 0; trial < 4; ++trial) {
            const double mag = std::ldexp(trial == 0 ? 1.0 : mantissa(gen), e);
            if (!std::isfinite(mag)) {
                continue;
            }
            for (const double v : {mag, -mag}) {
                const double b = std::abs(v) * 0x1p-55;
                EXPECT_EQ(v + b, v) << "v = " << v;
                EXPECT_EQ(v - b, v) << "v = " << v;
            }
        }
        // The factor 2^-55 is no looser than it must be: at a power of two, whose spacing
        // below is half that above, a push toward 0 of 1.0000001 |v| 2^-54 does move it
        // (where that push is a normal double, so that it is not rounded itself).
        if (e >= -968) {
            const double v = std::ldexp(1.0, e);
            EXPECT_NE(v - 1.0000001 * v * 0x1p-54, v) << "v = 2^" << e;
            EXPECT_NE(-v + 1.0000001 * v * 0x1p-54, -v) << "v = -2^" << e;
        }
    }
}

struct Velocities {
    std::vector<double> vx, vy, vz;
};

Velocities velocitiesOf(const IdealGaz& g)
{
    return {
        {g.vx.get(), g.vx.get() + N}, {g.vy.get(), g.vy.get() + N}, {g.vz.get(), g.vz.get() + N}};
}

bool pushed(const IdealGaz& g, int i)
{
    const auto list = g.pushed();
    return std::find(list.begin(), list.end(), i) != list.end();
}

// Random gases near the proof's edge: clusters of particles 1e-16 to 1e-6 apart, velocity
// components of either sign, a few of them small, from 1e-9 to 1, or exactly 0. Wherever the
// proof says a velocity keeps its bits, the full pair pass and the update v += f/m dt, as
// Verle() makes it, must keep them. Each fixture has at most 4 small components and 3
// clusters of 3, 13 particles to push at most, within maxPushed: so every proof must hold,
// every particle that is neither small nor in a cluster must be proven, and in every fixture
// the component of exactly 0 is moved by the force the proof left to it.
TEST(FreeFlightProof, WhereItHoldsTheFullPassChangesNoBit)
{
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto logUniform = [&](double lo, double hi) {
        return std::exp(std::log(lo) + unit(gen) * (std::log(hi) - std::log(lo)));
    };
    constexpr int fixtures = 300;
    int proofsThatHeld = 0, fixturesWhereAPushedOneMoved = 0;
    for (int fixture = 0; fixture < fixtures; ++fixture) {
        IdealGaz g(static_cast<std::uint32_t>(fixture));
        std::array<bool, N> special{};
        for (int i = 0; i < N; ++i) {
            for (IdealGaz::Field* v : {&g.vx, &g.vy, &g.vz}) {
                (*v)[i] = unit(gen) < 0.5 ? -(*v)[i] : (*v)[i];
            }
        }
        // A component the seed drew as 0 is slow already.
        for (int i = 0; i < N; ++i) {
            special[i] = std::min({std::abs(g.vx[i]), std::abs(g.vy[i]), std::abs(g.vz[i])}) <
                         Speeds::slowSpeed;
        }
        // A few small components, from exactly 0 to 1: those below slowSpeed are pushed
        // for being slow, the others must be weighed against their partners' distances.
        for (int k = 0; k < 4; ++k) {
            const int i = static_cast<int>(unit(gen) * N);
            special[i] = true;
            auto v = std::array{g.vx[i], g.vy[i], g.vz[i]}[k % 3];
            v = k == 0 ? 0.0 : (unit(gen) < 0.5 ? -1 : 1) * logUniform(1e-9, 1);
        }
        // A few clusters: each particle of one sits near the first, at its own distance.
        for (int c = 0; c < 3; ++c) {
            const int head = static_cast<int>(unit(gen) * N);
            special[head] = true;
            for (int k = 1; k <= 2; ++k) {
                const int i = static_cast<int>(unit(gen) * N);
                if (i == head) {
                    continue;
                }
                special[i] = true;
                const double d = logUniform(1e-16, 1e-6);
                g.x[i] = g.x[head] + d * (unit(gen) - 0.5);
                g.y[i] = g.y[head] + d * (unit(gen) - 0.5);
                g.z[i] = g.z[head] + d * (unit(gen) - 0.5);
            }
        }
        if (!g.freeflight()) {
            ADD_FAILURE() << "fixture " << fixture << ": the proof declined";
            continue;
        }
        ++proofsThatHeld;
        const Velocities before = velocitiesOf(g);
        g.changeforce();
        for (int i = 0; i < N; ++i) {
            g.vx[i] = IdealGaz::kicked(g.vx[i], g.fx[i]);
            g.vy[i] = IdealGaz::kicked(g.vy[i], g.fy[i]);
            g.vz[i] = IdealGaz::kicked(g.vz[i], g.fz[i]);
        }
        bool aPushedOneMoved = false;
        for (int i = 0; i < N; ++i) {
            const bool moved =
                g.vx[i] != before.vx[i] || g.vy[i] != before.vy[i] || g.vz[i] != before.vz[i];
            if (pushed(g, i)) {
                aPushedOneMoved = aPushedOneMoved || moved;
            } else {
                EXPECT_FALSE(moved) << "fixture " << fixture << ", particle " << i;
            }
            EXPECT_TRUE(special[i] || !pushed(g, i))
                << "fixture " << fixture << ": particle " << i << " is far from all and fast";
        }
        fixturesWhereAPushedOneMoved += static_cast<int>(aPushedOneMoved);
    }
    EXPECT_EQ(proofsThatHeld, fixtures);
    EXPECT_EQ(fixturesWhereAPushedOneMoved, fixtures);
}

// z1 moved, `rounds` times, until particles flown from z0 at v0 and from z1 at v1 stand
// `apart` (signed) at step `meet`.
double tunedToMeet(double z0, double v0, double z1, double v1, long meet, double apart, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        double a = z0, b = z1;
        for (long k = 0; k < meet; ++k) {
            a = IdealGaz::flown(a, v0);
            b = IdealGaz::flown(b, v1);
        }
        z1 = z1 - (b - a) + apart;
    }
    return z1;
}

// The pairs' calendar of particles 0 and 1 at z0 and z1 flying at v0 and v1, the others at
// rest from `far` on, 10 apart, made at step 0 for `cut`.
void calendarOfTwo(PairCalendar& pairs, double z0, double v0, double z1, double v1, double far,
                   double cut)
{
    std::array<double, N> z{}, s{};
    std::array<IdealGaz::Step, N> turn{};
    for (int i = 0; i < N; ++i) {
        z[i] = far + 10.0 * i;
        turn[i] = IdealGaz::never;
    }
    z[0] = z0;
    z[1] = z1;
    s[0] = v0 * dt;
    s[1] = v1 * dt;
    ASSERT_TRUE(pairs.rebuild(z, s, turn, 0, cut));
}

bool watchesTheFirstPair(const PairCalendar& pairs)
{
    const auto watched = pairs.watching();
    return std::any_of(watched.begin(), watched.end(),
                       [](const auto& w) { return w.a == 0 && w.b == 1; });
}

// The pairs' calendar: every step in which two particles' gap in z is below the cut, with
// positions advanced as Verle() advances them, finds them watched. The pairs are within a few
// rounding drifts of the cut, with z velocities equal or nearly so, where the drift of each
// step's rounding alone decides; and closing ones, each made to pass within the cut.
TEST(PairCalendar, EveryStepCloseInZIsWatched)
{
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> unit(0, 1);
    constexpr double cut = 1e-9;
    constexpr int steps = 3000;
    for (int trial = 0; trial < 400; ++trial) {
        double z0 = 1 + unit(gen) * 98, v0 = (unit(gen) - 0.5) * 0.02;
        if (trial % 4 == 0) {
            // Equal velocities keep a gap exactly while both stay between the same powers of
            // two, whose spacing is then the same; across one, the gap moves by the rounding.
            z0 = std::ldexp(1.0, 1 + trial % 6) - 0.2 * unit(gen);
            v0 = 0.01 * (0.5 + unit(gen));
        }
        double v1 = v0, z1 = z0 + cut * (1 + 1e-5 * unit(gen)) * (unit(gen) < 0.5 ? -1 : 1);
        const bool closing = trial % 4 == 2;
        if (trial % 4 == 1) {
            v1 = std::nextafter(v0, unit(gen) < 0.5 ? -1.0 : 1.0);
        } else if (closing) {
            // To meet within the run, and then moved so that at the step nearest the
            // crossing they stand 0.5 to 0.95 of the cut apart: the window's edge.
            z1 = z0 + (unit(gen) - 0.5) * 0.5;
            const long meet = static_cast<long>(1 + unit(gen) * (steps - 1));
            v1 = v0 + (z0 - z1) / (dt * static_cast<double>(meet));
            const double apart = (0.5 + 0.45 * unit(gen)) * cut * (unit(gen) < 0.5 ? -1 : 1);
            z1 = tunedToMeet(z0, v0, z1, v1, meet, apart, 3);
        }
        PairCalendar pairs(IdealGaz::pairPath());
        ASSERT_NO_FATAL_FAILURE(calendarOfTwo(pairs, z0, v0, z1, v1, 1000, cut));
        double a = z0, b = z1;
        bool wasClose = false;
        for (long k = 0; k < steps; ++k) {
            ASSERT_TRUE(pairs.open(k));
            if (std::abs(a - b) < cut) {
                wasClose = true;
                ASSERT_TRUE(watchesTheFirstPair(pairs))
                    << "trial " << trial << ", step " << k << ": gap " << a - b;
            }
            a = IdealGaz::flown(a, v0);
            b = IdealGaz::flown(b, v1);
        }
        EXPECT_TRUE(wasClose || !closing) << "trial " << trial << " never came within the cut";
    }
}

// The drift bound where it is more than the slack of a reference: pairs crossing in z far
// outside the box (z about 5000, where half a spacing of the doubles, 4.5e-13, exceeds the
// slack's 1e-14 a step), after 2500 steps and more. Each is made to pass a tenth of the cut
// apart at its crossing, so each must be watched there.
TEST(PairCalendar, ACrossingFarOutIsWatched)
{
    constexpr double cut = 1e-9;
    constexpr int trials = 40;
    int watchedAtTheCrossing = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const double z0 = 5000 + 37.1 * trial, v0 = 0.37 + 0.013 * trial;
        const long meet = 2500 + 37 * trial;
        const double v1 = v0 - 0.3 / (dt * static_cast<double>(meet));
        const double z1 = tunedToMeet(z0, v0, z0 + 0.3, v1, meet, 0.1 * cut, 4);
        PairCalendar pairs(IdealGaz::pairPath());
        ASSERT_NO_FATAL_FAILURE(calendarOfTwo(pairs, z0, v0, z1, v1, 100000, cut));
        double a = z0, b = z1;
        bool seen = false;
        for (long k = 0; k <= meet; ++k) {
            ASSERT_TRUE(pairs.open(k));
            if (std::abs(a - b) < cut) {
                ASSERT_TRUE(watchesTheFirstPair(pairs))
                    << "trial " << trial << ", step " << k << ": gap " << a - b;
                seen = seen || k == meet;
            }
            a = IdealGaz::flown(a, v0);
            b = IdealGaz::flown(b, v1);
        }
        watchedAtTheCrossing += static_cast<int>(seen);
    }
    EXPECT_EQ(watchedAtTheCrossing, trials);
}

// The margins of the windows are compiled for each instruction set of the pair pass, and the
// calendar runs the one the pair pass runs: the lists must match entry for entry. Every entry
// this CPU runs must make the same windows as the build's own: a gas of 100 particles in z,
// with a cut wide enough for many windows, some of them turned at random steps, compared at
// every step.
TEST(PairCalendar, EveryMarginPathMakesTheSameWindows)
{
    const auto paths = IdealGaz::pairPaths();
    const auto windowsOf = [](const IdealGaz::PairPath& path) {
        std::mt19937_64 gen(3);
        std::uniform_real_distribution<double> unit(0, 1);
        std::array<double, N> z{}, s{};
        std::array<IdealGaz::Step, N> turn{};
        for (int i = 0; i < N; ++i) {
            z[i] = 100 * unit(gen);
            s[i] = (unit(gen) - 0.5) * 20 * dt;
            turn[i] = IdealGaz::never;
        }
        auto calendar = std::make_unique<PairCalendar>(path);
        std::vector<std::array<IdealGaz::Step, 4>> seen;
        EXPECT_TRUE(calendar->rebuild(z, s, turn, 0, 0.05));
        for (IdealGaz::Step t = 0; t < 400; ++t) {
            if (t % 7 == 3) {
                const int a = static_cast<int>(unit(gen) * N);
                calendar->retrack(a, z[a], t, -s[a], IdealGaz::never);
                s[a] = -s[a];
            }
            EXPECT_TRUE(calendar->open(t));
            for (const auto& w : calendar->watching()) {
                // cppcheck-suppress useStlAlgorithm ; a loop reads plainer here
                seen.push_back({t, w.a, w.b, w.end});
            }
            for (int i = 0; i < N; ++i) {
                z[i] += s[i];
            }
        }
        return seen;
    };
    const auto own = windowsOf(paths.back());
    EXPECT_GT(own.size(), 1000U);  // many pairs watched, most steps
    for (const auto& path : paths) {
        if (path.supported()) {
            EXPECT_EQ(windowsOf(path), own) << path.name;
        }
    }
}

// z of a particle flown from z at v for `steps` steps, turned by the low z wall's test as
// the walls turn it (r from the wall), each step's walls before its move.
double flownPastTheLowWall(double z, double v, long steps, double r)
{
    for (long k = 0; k < steps; ++k) {
        if (z - r <= 0 && v < 0) {
            v = -v;
        }
        z = IdealGaz::flown(z, v);
    }
    return z;
}

// Where particle b, flying up at vb from zb, must start so that particle a, flying down at
// va from za, turned by the low z wall and then passing b, stands `apart` below it at the
// first step in which it has caught up.
double tunedToMeetAfterATurn(double za, double va, double zb, double vb, double r, double apart)
{
    long meet = 0;
    for (long k = 1; meet == 0; ++k) {
        const double a = flownPastTheLowWall(za, va, k, r), b = flownPastTheLowWall(zb, vb, k, r);
        const double aBefore = flownPastTheLowWall(za, va, k - 1, r);
        if (a >= b && a > aBefore) {  // caught up, flying up
            meet = k;
        }
    }
    for (int round = 0; round < 4; ++round) {
        const double a = flownPastTheLowWall(za, va, meet, r),
                     b = flownPastTheLowWall(zb, vb, meet, r);
        zb = zb - (b - a) + apart;
    }
    return zb;
}

// One gas flown by steps that use the proof, one by full steps, compared after every step.
// A particle the proof never pushed must agree bit for bit, and so must every sum it alone
// feeds; a pushed one only to the rounding its force, summed in another order, allows (the
// tolerances below). And wherever full steps change a velocity's magnitude in a step, the
// step must change it too: the force left out nowhere it acts.
struct Case {
    const char* name;
    std::function<void(IdealGaz&)> setUp;  // from the gas of the case's seed
    std::uint32_t seed;
    int steps;
    enum { freeFlight, forceActs, any } expect;  // nobody pushed; somebody pushed and moved
    // A change between steps, made to both gases through their fields.
    int changeAt = -1;
    std::function<void(IdealGaz&)> change = nullptr;
    int fullFrom = 0, fullTo = 0;  // steps the fast gas takes as full steps
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using fixture::place;

// Particles 0 to slow - 1 slow in x, and particles 20 and 21 1e-13 apart.
std::function<void(IdealGaz&)> slowAndAClosePair(int slow)
{
    return [slow](IdealGaz& g) {
        for (int i = 0; i < slow; ++i) {
            g.vx[i] = 0;
        }
        g.x[21] = g.x[20];
        g.y[21] = g.y[20];
        g.z[21] = g.z[20] + 1e-13;
    };
}

// Distance along x at which the force of one partner pushes a component of 1 by 1.5 2^-54.
const double nudgeDistance = std::sqrt(kq2 * dt / (m * 1.5 * 0x1p-54));

const Case cases[] = {
    {"seed0", [](IdealGaz&) {}, 0, stepsPerRun, Case::freeFlight},
    {"seed1", [](IdealGaz&) {}, 1, stepsPerRun, Case::freeFlight},
    {"seed4294967295", [](IdealGaz&) {}, 4294967295u, stepsPerRun, Case::freeFlight},
    // Particle 75's vz is drawn as 0 in seed 119, and a component of seed 124 too: the force
    // moves them, in every step.
    // cppcheck-suppress constParameterReference ; the table's type takes IdealGaz&
    {"zeroComponent119", [](IdealGaz& g) { ASSERT_EQ(g.vz[75], 0.0); }, 119, stepsPerRun,
     Case::forceActs},
    {"zeroComponent124", [](IdealGaz&) {}, 124, stepsPerRun, Case::forceActs},
    {"subnormalComponent", [](IdealGaz& g) { g.vx[5] = 1e-310; }, 2, 2000, Case::forceActs},
    // Slow in x alone, and 3e-11 apart in x: the force, about 2.6e-19 a step, moves their vx
    // of 1e-3. Their largest components, 5, would pass the test.
    {"twoSlowParticles3e-11Apart",
     [](IdealGaz& g) {
         place(g, 10, 5, 5, 50, 1e-3, 5, 5);
         place(g, 11, 5 + 3e-11, 5, 50, 1e-3, 5, 5);
     },
     3, 2000, Case::forceActs},
    {"aPair1e-13Apart",
     [](IdealGaz& g) {
         g.x[21] = g.x[20];
         g.y[21] = g.y[20];
         g.z[21] = g.z[20] + 1e-13;
     },
     4, 2000, Case::forceActs},
    // Particle 30's vx is exactly 1, its smallest component, and particle 31 sits on its +x
    // side at the distance whose force pushes it toward 0 by 1.5 2^-54: past half the spacing
    // 2^-53 below 1, so vx becomes 1 - 2^-53.
    {"aComponentOf1Nudged",
     [](IdealGaz& g) {
         place(g, 30, 5, 5, 50, 1, 5, 5);
         place(g, 31, 5 + nudgeDistance, 5, 50, 1, 5, 5);
     },
     5, 2000, Case::forceActs},
    // Particles 40 and 41, 1e-13 apart in x at one z, and particle 42 between them in z,
    // 1e-14 above, but 3 away in x.
    {"aClosePairWithAThirdBetweenInZ",
     [](IdealGaz& g) {
         place(g, 40, 5, 5, 50, 2, 3, 4);
         place(g, 41, 5 + 1e-13, 5, 50 + 2e-14, 2, 3, 4);
         place(g, 42, 8, 5, 50 + 1e-14, -1, 2, -3);
     },
     6, 2000, Case::forceActs},
    // Particles 60 and 61 fly in step in x and y, toward each other in z at 1 and -2: they
    // meet, 30 apart, at step 1000, where the rounding of 1000 moves leaves them some 1e-14
    // apart and the force kicks them. Their window in z must hold that step.
    {"aPairThatMeetsInZAtAStep",
     [](IdealGaz& g) {
         place(g, 60, 5, 5, 40, 1.5, 2.5, 1);
         place(g, 61, 5, 5, 70, 1.5, 2.5, -2);
     },
     10, 2000, Case::forceActs},
    // Particle 62 sits on the plane where the high z wall reflects it, flying into the wall,
    // and particle 63, 1e-13 above it, flies back from it at the speed 62 will have: from
    // step 1 on they fly together in z, 1e-13 apart, once the wall has turned 62. In x they
    // close from 2.5 apart and meet at step 500, where the force kicks them: their window
    // in z is the one made after the reflection.
    {"aPairJoinedByAReflectionInZ",
     [](IdealGaz& g) {
         place(g, 62, 5, 5, g.lz - g.r, 1, 2.5, 3);
         place(g, 63, 7.5, 5, g.lz - g.r + 1e-13, -4, 2.5, -3);
     },
     11, 2000, Case::forceActs},
    // Particle 70 flies down in z through particle 71, which climbs slowly in the same x and
    // y, turns at the low z wall and overtakes it 1e-12 below it: the force acts where it
    // passes. Its windows with 71 are those of its flight after the turn, which the step
    // after the turn must make, in the middle of steps in which nothing else happens.
    {"aMeetingInZAfterAReflection",
     [](IdealGaz& g) {
         place(g, 70, 5, 5, 3, 1, 2, -1);
         place(g, 71, 5, 5, tunedToMeetAfterATurn(3, -1, 1, 0.1, g.r, 1e-12), 1, 2, 0.1);
     },
     12, 500, Case::forceActs},
    // Particles 64 and 65 close in z at 1e-8 a unit of time from 6.6e-6 apart, in the same x
    // and y: they meet at step 66000, where the force kicks them, and their window, a few
    // steps wide, opens only past the 2^16 steps after which the pairs' calendar is made
    // anew: the first calendar cannot hold it.
    {"closingPastTheHorizon",
     [](IdealGaz& g) {
         place(g, 64, 5, 5, 50, 1.5, 2.5, 2e-4);
         place(g, 65, 5, 5, 50 + 6.6001178866693072e-06, 1.5, 2.5, 2e-4 - 1e-8);
     },
     14, 66100, Case::forceActs},
    // A push beyond the slack of a reference: particles 0 and 1, 1e-21 apart in z, kick each
    // other to about 200 in z, and particle 1 then meets particle 2 at step 20: its windows
    // must be those of its new flight.
    {"aPushBeyondTheSlack",
     [](IdealGaz& g) {
         place(g, 0, 5, 5, 1e-6, 1, 1, 1);
         place(g, 1, 5, 5, 1e-6 + 1e-21, 1, 1, 1);
         place(g, 2, 5, 5, 39.415264480176944, 1, 1, -1);
     },
     3, 60, Case::forceActs},
    // A push that makes a component smaller: particles 0 and 1, 1.5e-20 apart in y, kick
    // particle 0's vy down to about 1e-4, below every other particle's smallest component,
    // so the cut must follow it; particle 2 then meets particle 0 in y, 6e-11 apart, at step
    // 100.
    {"aPushThatSlowsAComponent",
     [](IdealGaz& g) {
         place(g, 0, 5, 1e-12, 50, 5, 1, 5);
         place(g, 1, 5, 1e-12 + 1.5173e-20, 50, 5, 1, 5);
         place(g, 2, 5, 9.4234585512331049e-05, 50, 5, 0.01, 5);
     },
     3, 150, Case::forceActs},
    // The doors. The gas of seed 6 is changed after 10 steps, particle 31 put 1e-13 from
    // particle 30, whose velocity the force then moves: the write alone must tell the next step.
    {"aParticleMovedBetweenSteps", [](IdealGaz&) {}, 6, 60, Case::forceActs, 10,
     [](IdealGaz& g) {
         g.x[31] = g.x[30] + 1e-13;
         g.y[31] = g.y[30];
         g.z[31] = g.z[30];
     }},
    // A velocity changed between steps: the write must make the speeds anew, so that the
    // component of 0 is pushed.
    {"aVelocityChangedBetweenSteps", [](IdealGaz&) {}, 6, 60, Case::forceActs, 10,
     [](IdealGaz& g) { g.vx[5] = 0; }},
    // The box shortened between steps, to half its length in z: the walls' planes move, and
    // the particles above 49.61 flying up meet the high z wall at once.
    {"aBoxChangedBetweenSteps", [](IdealGaz&) {}, 6, 400, Case::any, 10,
     [](IdealGaz& g) { g.lz = 50; }},
    // A pass run between steps: Verle() moves every particle one step more, so each meets
    // its walls a step earlier than the calendars had it.
    {"aPassRunBetweenSteps", [](IdealGaz&) {}, 6, 2000, Case::any, 10,
     [](IdealGaz& g) { g.Verle(); }},
    // The walls' pass run between steps: particle 30, flying at -1 in x from 0.485, is within
    // r of the low x wall, flying into it, after 10 moves; the pass turns it before step 10,
    // where the calendar had its turn due, and that step must not turn it back.
    {"theWallsPassRunBetweenSteps", [](IdealGaz& g) { place(g, 30, 0.485, 5, 50, -1, 2, 3); }, 6,
     100, Case::any, 10, [](IdealGaz& g) { g.changespeedwall(); }},
    // ... and the walls' tests of its x alone, reflect(30, 0), the same.
    {"oneAxisOfTheWallsRunBetweenSteps", [](IdealGaz& g) { place(g, 30, 0.485, 5, 50, -1, 2, 3); },
     6, 100, Case::any, 10, [](IdealGaz& g) { g.reflect(30, 0); }},
    // Full steps from step 10 to 1550, in which particle 66 meets both z walls and flies on
    // with the z velocity it had before them, from another place: what the steps knew of its
    // flight is stale. Particle 67, in the same x and y, then meets it in z at about step
    // 1560.
    {"aPairThatMeetsAfterFullStepsInZ",
     [](IdealGaz& g) {
         place(g, 66, 5, 5, 50, 1, 2, 10);
         place(g, 67, 5, 5, 54.000000000000924, 1, 2, -3);
     },
     15,
     1700,
     Case::forceActs,
     -1,
     {},
     10,
     1550},
    // Full steps while particles 66 and 67, 1e-13 apart in z, meet both z walls (from 99
    // at 10, the high one near step 10, the low one near step 990); then, no longer full,
    // they meet in x at step 1300, 1e-13 apart.
    {"aPairThatMeetsAfterFullSteps",
     [](IdealGaz& g) {
         place(g, 66, 1.75, 5, 99, 0.25, 2.5, 10);
         place(g, 67, 8.25, 5, 99 + 1e-13, -0.25, 2.5, 10);
     },
     15,
     1400,
     Case::forceActs,
     -1,
     {},
     10,
     1200},
    // Velocities and positions the proof cannot reason about: the steps are full, and the
    // same as full steps, NaN for NaN.
    {"anInfiniteComponent", [](IdealGaz& g) { g.vy[7] = std::numeric_limits<double>::infinity(); },
     12, 50, Case::any},
    {"aNaNComponent", [](IdealGaz& g) { g.vz[8] = std::numeric_limits<double>::quiet_NaN(); }, 13,
     50, Case::any},
    {"anInfinitePosition", [](IdealGaz& g) { g.x[9] = std::numeric_limits<double>::infinity(); },
     16, 50, Case::any},
    {"aCoordinateBeyondTheGuard", [](IdealGaz& g) { place(g, 9, 1e151, 5, 50, 0, 1, 1); }, 17, 50,
     Case::any},
    // A velocity beyond the guard: particle 0's vz of 1e306 would make the reach of its z
    // reference infinite and its windows NaN, so that its pair with particle 1, 1e-10 above
    // it in z, would go unwatched; the force of particle 0 moves particle 1's vz of 1.5e-6.
    {"aVelocityBeyondTheGuard",
     [](IdealGaz& g) {
         place(g, 0, 5, 5, 50 + 1e-10, 1, 1, 1e306);
         place(g, 1, 5, 5, 50, 1, 1, 1.5e-6);
     },
     1, 2, Case::any},
    // The limits of the proof: 16 slow particles are pushed, each step; 17 make every step
    // full; so do more pairs in their window at once than there are particles (every
    // particle at one z with one z velocity); a component exactly at the slow threshold is
    // weighed like any other.
    {"asManySlowAsCanBePushed",
     [](IdealGaz& g) {
         for (int i = 0; i < IdealGaz::maxPushed; ++i) {
             g.vx[i] = 0;
         }
     },
     18, 200, Case::forceActs},
    {"oneSlowMoreThanCanBePushed",
     [](IdealGaz& g) {
         for (int i = 0; i <= IdealGaz::maxPushed; ++i) {
             g.vx[i] = 0;
         }
     },
     19, 200, Case::any},
    {"everyPairWatched",
     [](IdealGaz& g) {
         for (int i = 0; i < N; ++i) {
             g.z[i] = 50;
             g.vz[i] = 3;
         }
     },
     20, 50, Case::any},
    // ... or every pair's window opening in the same step, 100 (the particles 1e-6 apart in z
    // close to meet there), past the calendar's first making;
    {"everyPairMeetingInOneStep",
     [](IdealGaz& g) {
         for (int i = 0; i < N; ++i) {
             g.z[i] = 50 + i * 1e-6;
             g.vz[i] = 3 - i * 1e-6;
         }
     },
     22, 120, Case::any},
    // ... and a close pair (particles 20 and 21, 1e-13 apart) besides 14 slow particles
    // makes 16 to push; besides 15, one too many; so does a box with no plane a wall's
    // test can be found for.
    {"aClosePairAtThePushLimit", slowAndAClosePair(IdealGaz::maxPushed - 2), 4, 200,
     Case::forceActs},
    {"aClosePairPastThePushLimit", slowAndAClosePair(IdealGaz::maxPushed - 1), 4, 200, Case::any},
    {"aBoxOfInfiniteLength", [](IdealGaz& g) { g.lx = std::numeric_limits<double>::infinity(); },
     23, 50, Case::any},
    {"aComponentAtTheSlowThreshold", [](IdealGaz& g) { g.vx[5] = Speeds::slowSpeed; }, 21, 2000,
     Case::freeFlight},
    // The walls by calendar, where the pass over all particles is busiest or strangest: a
    // box whose x edge is shorter than 2r, so that both x tests can hold at once; particles
    // outside the box, flying away from it and toward it; one at rest in x on the wall at
    // x = 0, which the force then moves off 0 (so the proof pushes it).
    {"aBoxShorterThan2r",
     [](IdealGaz& g) {
         g.lx = 0.7;
         g.ly = 3;
         g.lz = 7;
     },
     7, 2000, Case::freeFlight},
    {"particlesOutsideTheBox",
     [](IdealGaz& g) {
         place(g, 50, -3, 5, 50, -1, 2, 3);
         place(g, 51, 12, 5, 50, -4, 2, 3);
         place(g, 52, 5, 5, 130, 1, 2, 7);
         place(g, 53, 0, 5, 50, 0, 2, 3);
         place(g, 54, 5, g.r, 50, 3, -2, 1);
     },
     8, 2000, Case::forceActs},
};

// The spacing of the doubles at v: the most one rounding of a result near v can move it.
double spacing(double v) { return std::nextafter(std::abs(v), 1e308) - std::abs(v); }

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

class FreeFlightSteps : public testing::TestWithParam<Case> {};

TEST_P(FreeFlightSteps, AgreeWithFullSteps)
{
    const Case& c = GetParam();
    IdealGaz fast(c.seed), full(c.seed);
    c.setUp(fast);
    c.setUp(full);
    full.fullSteps = true;

    // Per particle, how far each of x, y, z, vx, vy, vz may be from full steps' (0 until
    // it is pushed). A pushed particle's force is summed in another order than the full
    // pass's: each component within (N + 1) 2^-52 of the sum of its terms' magnitudes,
    // kq2 / d^2 each (the roundings of one sum: doc/proof.md, claim 3), so its kick within
    // (N + 1) 2^-52 F/m dt. The kick's sum with v may then round the other way: one spacing
    // of v more. A position moves by v dt, so by the
    // velocity's tolerance times dt, and once it or its velocity may differ, its own
    // rounding may too: one spacing of x more per step.
    std::array<std::array<double, 6>, N> tol{};
    std::array<bool, N> everPushed{};
    bool anyPushed = false, forceMoved = false;
    for (int t = 0; t < c.steps; ++t) {
        if (t == c.changeAt) {
            c.change(fast);
            c.change(full);
        }
        fast.fullSteps = c.fullFrom <= t && t < c.fullTo;
        const Velocities before = velocitiesOf(full), fastBefore = velocitiesOf(fast);
        std::array<double, N> kick{};  // F/m dt of the particles pushed in this step
        const std::vector<double> x(full.x.get(), full.x.get() + N),
            y(full.y.get(), full.y.get() + N), z(full.z.get(), full.z.get() + N);
        fast.step();
        full.step();
        for (const int i : fast.pushed()) {
            everPushed[i] = anyPushed = true;
            for (int j = 0; j < N; ++j) {
                const double dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
                const double d2 = dx * dx + dy * dy + dz * dz;
                kick[i] += d2 > 0 ? kq2 / d2 / m * dt : 0;
            }
        }
        const Velocities after = velocitiesOf(full), fastAfter = velocitiesOf(fast);
        for (int i = 0; i < N; ++i) {
            const std::array<double, 3> b{before.vx[i], before.vy[i], before.vz[i]};
            const std::array<double, 3> a{after.vx[i], after.vy[i], after.vz[i]};
            const std::array<double, 3> fb{fastBefore.vx[i], fastBefore.vy[i], fastBefore.vz[i]};
            const std::array<double, 3> fa{fastAfter.vx[i], fastAfter.vy[i], fastAfter.vz[i]};
            for (int k = 0; k < 3; ++k) {
                if (!same(std::abs(a[k]), std::abs(b[k]))) {
                    forceMoved = true;
                    ASSERT_FALSE(same(std::abs(fa[k]), std::abs(fb[k])))
                        << c.name << ", step " << t << ": the full step changes "
                        << "xyz"[k] << " velocity of particle " << i << ", this step not";
                }
            }
        }
        for (int i = 0; i < N; ++i) {
            const std::array<double, 6> a{fast.x[i],  fast.y[i],  fast.z[i],
                                          fast.vx[i], fast.vy[i], fast.vz[i]};
            const std::array<double, 6> b{full.x[i],  full.y[i],  full.z[i],
                                          full.vx[i], full.vy[i], full.vz[i]};
            for (int k = 3; k < 6; ++k) {
                if (kick[i] > 0) {
                    tol[i][k] += (N + 1) * eps * kick[i] * (1 + 1e-3) + spacing(b[k]);
                }
            }
            for (int k = 0; k < 3; ++k) {
                if (tol[i][k] > 0 || tol[i][k + 3] > 0) {
                    tol[i][k] += tol[i][k + 3] * dt * (1 + 1e-3) + spacing(b[k]);
                }
            }
            static constexpr const char* field[6] = {"x", "y", "z", "vx", "vy", "vz"};
            for (int k = 0; k < 6; ++k) {
                if (tol[i][k] == 0) {
                    ASSERT_TRUE(same(a[k], b[k])) << c.name << ", step " << t << ": " << field[k]
                                                  << " of particle " << i << ", never pushed";
                } else {
                    ASSERT_NEAR(a[k], b[k], tol[i][k]) << c.name << ", step " << t << ": "
                                                       << field[k] << " of pushed particle " << i;
                }
            }
        }
        // A wall's sum adds 2 m |v| of each particle it turns: it may differ by twice m times
        // the tolerance of that velocity component, summed over the particles, and then by
        // its own rounding, a spacing for each of its N terms at most. The energy likewise,
        // by m |v| times each component's tolerance.
        std::array<double, 3> wallTol{};
        double energyTol = 0;
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < 3; ++k) {
                wallTol[k] += IdealGaz::twom * tol[i][k + 3];
                energyTol +=
                    m *
                    (std::abs(std::array{full.vx[i], full.vy[i], full.vz[i]}[k]) + tol[i][k + 3]) *
                    tol[i][k + 3];
            }
        }
        const std::array<double, 7> a{fast.impxlow, fast.impxhigh, fast.impylow, fast.impyhigh,
                                      fast.impzlow, fast.impzhigh, fast.E};
        const std::array<double, 7> b{full.impxlow, full.impxhigh, full.impylow, full.impyhigh,
                                      full.impzlow, full.impzhigh, full.E};
        static constexpr const char* sum[7] = {"impxlow", "impxhigh", "impylow", "impyhigh",
                                               "impzlow", "impzhigh", "E"};
        for (int k = 0; k < 7; ++k) {
            const double own = k < 6 ? wallTol[k / 2] : energyTol;
            const double t2 = own > 0 ? own * (1 + 1e-3) + N * spacing(b[k]) : 0;
            if (t2 == 0) {
                ASSERT_TRUE(same(a[k], b[k])) << c.name << ", step " << t << ": " << sum[k];
            } else {
                ASSERT_NEAR(a[k], b[k], t2) << c.name << ", step " << t << ": " << sum[k];
            }
        }
    }
    switch (c.expect) {
        case Case::freeFlight:
            EXPECT_FALSE(anyPushed) << c.name << ": no velocity here is within the force's reach";
            break;
        case Case::forceActs:
            EXPECT_TRUE(anyPushed) << c.name << ": the proof pushed nobody";
            EXPECT_TRUE(forceMoved) << c.name << ": the force moved nothing";
            break;
        case Case::any:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeFlightSteps, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Every position and velocity of gases a and b, bit for bit.
void expectSamePlacesAndVelocities(const IdealGaz& a, const IdealGaz& b, const std::string& what)
{
    for (int i = 0; i < N; ++i) {
        for (const auto& field : {&IdealGaz::x, &IdealGaz::y, &IdealGaz::z, &IdealGaz::vx,
                                  &IdealGaz::vy, &IdealGaz::vz}) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>((a.*field)[i]),
                      std::bit_cast<std::uint64_t>((b.*field)[i]))
                << what << ", particle " << i;
        }
    }
}

// cycle() leaves the positions to the walls' calendar between steps, where step() writes them
// out after each: the same algorithm, so the same state, bit for bit, at the end of a run.
// Seeds without a push, with one in every step (119), and the pair of seed 10 that the
// force kicks in the middle of the run, where the positions must be written out first.
TEST(FreeFlightCycle, LeavesTheStateThatStepsLeave)
{
    const auto kicked = [](IdealGaz& g) {
        place(g, 60, 5, 5, 40, 1.5, 2.5, 1);
        place(g, 61, 5, 5, 70, 1.5, 2.5, -2);
    };
    const std::function<void(IdealGaz&)> asDrawn = [](IdealGaz&) {};
    const std::pair<std::uint32_t, std::function<void(IdealGaz&)>> gases[] = {
        {1u, asDrawn}, {119u, asDrawn}, {2024u, asDrawn}, {10u, kicked}};
    for (const auto& [seed, setUp] : gases) {
        IdealGaz byCycle(seed), bySteps(seed);
        setUp(byCycle);
        setUp(bySteps);
        std::ostringstream out;
        byCycle.cycle(out);
        for (int t = 0; t < stepsPerRun; ++t) {
            bySteps.step();
        }
        expectSamePlacesAndVelocities(byCycle, bySteps, "seed " + std::to_string(seed));
        EXPECT_EQ(byCycle.E, bySteps.E) << "seed " << seed;
    }
}

// cycle() computes the formula pressure of a step only when its energy differs from the
// last: it must follow an energy that changes. The gas of the test below gains energy in
// its first two steps; cycle()'s mean P2 must be the mean of 2 E / 3 V over the steps. Both
// are sums of positive terms: cycle()'s, 1000 to a block and 10 blocks, within
// (1000 + 10) 2^-53 of its value, the replay's 10000 within 10000 2^-53, and each term,
// four roundings against three, within 7 2^-53 of the other's.
TEST(FreeFlightCycle, TheFormulaPressureFollowsTheEnergy)
{
    const auto setUp = [](IdealGaz& g) {
        place(g, 0, 5, 1e-6, 50, 0, 0, 0);
        place(g, 1, 5, 1e-6 + 1e-21, 50, 0, 0, 0);
    };
    IdealGaz gas(9), steps(9);
    setUp(gas);
    setUp(steps);
    std::ostringstream out;
    gas.cycle(out);
    double sum = 0;
    for (int t = 0; t < stepsPerRun; ++t) {
        steps.step();
        sum += 2 * steps.E / 3 / (steps.lx * steps.ly * steps.lz);
    }
    const double mean = sum / stepsPerRun;
    EXPECT_NEAR(gas.sumP2, mean, (1010 + stepsPerRun + 7) * 0x1p-53 * mean);
}

// cycle() may leave the positions to the walls' calendar between its steps, and writes them
// out at its end: a step() after it goes on from the gas's own state, as steps alone do, and
// from a write made between the two, which the steps must not undo with what the run's
// calendar knew: particle 0 put at the box's centre. Seeds without a push and with one in
// every step (119).
TEST(FreeFlightCycle, AStepAfterACycleGoesOnFromItsPositions)
{
    const std::function<void(IdealGaz&)> nothing = [](IdealGaz&) {};
    const std::function<void(IdealGaz&)> toTheCentre = [](IdealGaz& g) {
        g.x[0] = 5;
        g.y[0] = 5;
        g.z[0] = 50;
    };
    const std::pair<const char*, std::function<void(IdealGaz&)>> between[] = {
        {"nothing between", nothing}, {"particle 0 moved between", toTheCentre}};
    for (const std::uint32_t seed : {1u, 119u}) {
        for (const auto& [what, change] : between) {
            IdealGaz cycled(seed), stepped(seed);
            std::ostringstream out;
            cycled.cycle(out);
            for (int t = 0; t < stepsPerRun; ++t) {
                stepped.step();
            }
            change(cycled);
            change(stepped);
            for (int t = 0; t < 300; ++t) {
                cycled.step();
                stepped.step();
            }
            expectSamePlacesAndVelocities(cycled, stepped,
                                          "seed " + std::to_string(seed) + ", " + what);
        }
    }
}

// A run that follows a run learns anew what was written between them, as every run starts:
// the walls' calendar of the first run must not fly the second one on, even where its quiet
// stretch would still hold. A velocity reversed and slowed, and a box made wider, each
// between two runs of seed 1 (no push, so full steps give the same reports and fields, bit
// for bit); and nothing between, where the second run still learns anew.
TEST(FreeFlightCycle, ARunAfterARunLearnsWhatWasWrittenBetween)
{
    const std::pair<const char*, std::function<void(IdealGaz&)>> between[] = {
        {"nothing", [](IdealGaz&) {}},
        {"particle 0's vx reversed and halved", [](IdealGaz& g) { g.vx[0] = -0.5 * g.vx[0]; }},
        {"the box 12 wide in x", [](IdealGaz& g) { g.lx = 12; }}};
    for (const auto& [what, change] : between) {
        IdealGaz gas(1), full(1);
        full.fullSteps = true;
        std::ostringstream first, fullFirst, second, fullSecond;
        gas.cycle(first);
        full.cycle(fullFirst);
        change(gas);
        change(full);
        gas.cycle(second);
        full.cycle(fullSecond);
        EXPECT_EQ(first.str(), fullFirst.str()) << what;
        EXPECT_EQ(second.str(), fullSecond.str()) << what;
        expectSamePlacesAndVelocities(gas, full, std::string("after ") + what);
    }
}

// The force acts through cycle() itself. Two particles at rest 1e-21 apart in y, next to
// the low y wall where doubles are that fine, repel each other hard enough in the first two
// steps (about 200 a step, kq2 / d^2 dt / m) to fly off with a kinetic energy that shows in
// every printed P2. The report must be that of full steps, to the rounding of the kicks (the
// pushed particles' forces are summed in another order, each within (N + 1) 2^-52 of the
// sum of its terms, which here is one term; the energy, a square, within twice that), and
// far from the report without the pair.
TEST(FreeFlightCycle, TheForceActsThroughTheCycle)
{
    const auto setUp = [](IdealGaz& g) {
        place(g, 0, 5, 1e-6, 50, 0, 0, 0);
        place(g, 1, 5, 1e-6 + 1e-21, 50, 0, 0, 0);
    };
    IdealGaz gas(9), full(9);
    setUp(gas);
    setUp(full);
    full.fullSteps = true;
    std::ostringstream out, fullOut;
    gas.cycle(out);
    full.cycle(fullOut);
    EXPECT_NEAR(gas.sumP2, full.sumP2, 2 * (N + 1) * eps * full.sumP2);

    // Without the pair's repulsion the particles stay at rest: the energy is the rest's.
    IdealGaz still(9);
    setUp(still);
    still.y[1] = 3;
    double e = 0;
    for (int i = 0; i < N; ++i) {
        e += 0.5 * m *
             (still.vx[i] * still.vx[i] + still.vy[i] * still.vy[i] + still.vz[i] * still.vz[i]);
    }
    const double kick = kq2 / (1e-21 * 1e-21) / m * dt;  // the first step's, on each
    EXPECT_GT(gas.sumP2 - e * 2 / 3 / 10000, 2 * 0.5 * m * kick * kick * 2 / 3 / 10000 / 2);
}

}  // namespace
