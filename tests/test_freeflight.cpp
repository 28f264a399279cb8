// The proof of free flight against the computation it stands in for. A step skips the pair
// pass and the velocity update of every particle it proves unmoved, so:
//  - where it proves a velocity unmoved, the full pass and update must leave every bit;
//  - a run of such steps must keep, bit for bit, every particle it never had to push, and
//    agree to rounding with a run of full steps on the ones it pushed;
//  - the force must still act through cycle() where it can.
#include "capture.h"
#include "gas/IdealGaz.h"
#include "gas/freeflight.h"
#include "tests/reference/plain_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int N = IdealGaz::N;
constexpr double dt = IdealGaz::dt, m = IdealGaz::m, kq2 = IdealGaz::kq2;
constexpr int stepsPerRun = IdealGaz::blocks * IdealGaz::stepsPerBlock;
using FreeFlight = IdealGaz::FreeFlight;

// The lemma the proof rests on: for v with 2^e <= |v| < 2^(e+1), any |b| <= |v| 2^-55 leaves
// fl(v + b) = v, while a push toward 0 of just over |v| 2^-54 moves v = 2^e. Over every
// exponent, subnormals included, each sign, and a few mantissas.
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

// The walls' calendar: a particle must meet no wall's condition in the steps it is told it
// will not, with positions advanced as Verle() advances them. The flights are made to reach
// the wall's plane, in exact arithmetic, at a whole step, where the rounding of each step's
// move decides on which side of the plane the particle stands.
TEST(WallCalendar, NoParticleMeetsAWallBeforeItsStep)
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> unit(0, 1);
    IdealGaz g(1);
    int tight = 0;  // flights whose calendar reached within one step of the wall
    for (int trial = 0; trial < 3000; ++trial) {
        const bool alongZ = trial % 3 == 0;  // the long axis, or x
        const double l = alongZ ? g.lz : g.lx;
        const bool up = unit(gen) < 0.5;
        const long steps = 1 + static_cast<long>(unit(gen) * 3000);
        double c = g.r + unit(gen) * (l - 2 * g.r);
        double v = 0;
        if (trial % 2 == 0) {
            const double dist = up ? (l - g.r) - c : c - g.r;
            v = std::nextafter(dist / (static_cast<double>(steps) * dt), unit(gen) < 0.5 ? 0 : 1e9);
        } else {
            // So slow that a step's move, 1e-16 to 1e-12, is of the order of the spacing of
            // the doubles around the coordinate: rounding each step's sum decides how far the
            // particle gets, not its speed. It starts that many steps from the plane.
            v = std::pow(10.0, -14 + 4 * unit(gen));
            const double plane = up ? l - g.r : g.r;
            const double span = static_cast<double>(steps) * v * dt * (0.5 + unit(gen));
            c = up ? plane - span : plane + span;
        }
        v = up ? v : -v;
        g.x[0] = alongZ ? 5 : c;
        g.z[0] = alongZ ? c : 50;
        g.y[0] = 5;
        g.vx[0] = alongZ ? 0 : v;
        g.vz[0] = alongZ ? v : 0;
        g.vy[0] = 0;
        const long quiet = g.quietsteps(0);
        // The first step, up to twice the flight's, in which the particle meets the condition.
        double q = c;
        long met = -1;
        for (long k = 0; k <= 2 * steps + 2 && met < 0; ++k) {
            if ((up && q + g.r >= l) || (!up && q - g.r <= 0)) {
                met = k;
            }
            q += v * dt;
        }
        if (met >= 0) {
            EXPECT_LE(quiet, met) << "trial " << trial << ": c = " << c << ", v = " << v;
        }
        if (trial % 2 == 0) {
            ASSERT_GE(met, 0) << "trial " << trial << ": the flight never reached the wall";
            tight += static_cast<int>(quiet + 2 >= met);
        }
    }
    EXPECT_GT(tight, 1400);  // where speed, not rounding, moves it: at most two steps early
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
    const auto list = g.flight->pushedList();
    return std::find(list.begin(), list.end(), i) != list.end();
}

// Random gases near the proof's edge: clusters of particles 1e-16 to 1e-6 apart, velocity
// components of either sign, a few of them small, from 1e-9 to 1, or exactly 0. Wherever the
// proof says a velocity keeps its bits, the full pair pass and the update v += f/m dt, as
// Verle() makes it, must keep them. The fixtures must also reach the edge: some velocities
// the proof leaves to the force do change.
TEST(FreeFlightProof, WhereItHoldsTheFullPassChangesNoBit)
{
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto logUniform = [&](double lo, double hi) {
        return std::exp(std::log(lo) + unit(gen) * (std::log(hi) - std::log(lo)));
    };
    int proven = 0, unprovenThatMoved = 0, proofsThatHeld = 0;
    for (int fixture = 0; fixture < 300; ++fixture) {
        IdealGaz g(static_cast<std::uint32_t>(fixture));
        for (int i = 0; i < N; ++i) {
            for (double* v : {&g.vx[i], &g.vy[i], &g.vz[i]}) {
                *v = unit(gen) < 0.5 ? -*v : *v;
            }
        }
        // A few small components, from exactly 0 to 1: those below slowSpeed are pushed
        // for being slow, the others must be weighed against their partners' distances.
        for (int k = 0; k < 8; ++k) {
            const int i = static_cast<int>(unit(gen) * N);
            double* v = std::array{&g.vx[i], &g.vy[i], &g.vz[i]}[k % 3];
            *v = k == 0 ? 0.0 : (unit(gen) < 0.5 ? -1 : 1) * logUniform(1e-9, 1);
        }
        // A few clusters: each particle of one sits near the first, at its own distance.
        for (int c = 0; c < 3; ++c) {
            const int head = static_cast<int>(unit(gen) * N);
            for (int k = 1; k <= 3; ++k) {
                const int i = static_cast<int>(unit(gen) * N);
                if (i == head) {
                    continue;
                }
                const double d = logUniform(1e-16, 1e-6);
                g.x[i] = g.x[head] + d * (unit(gen) - 0.5);
                g.y[i] = g.y[head] + d * (unit(gen) - 0.5);
                g.z[i] = g.z[head] + d * (unit(gen) - 0.5);
            }
        }
        g.restart();
        if (!g.freeflight()) {
            continue;
        }
        ++proofsThatHeld;
        const Velocities before = velocitiesOf(g);
        g.changeforce();
        for (int i = 0; i < N; ++i) {
            g.vx[i] += g.fx[i] / m * dt;
            g.vy[i] += g.fy[i] / m * dt;
            g.vz[i] += g.fz[i] / m * dt;
        }
        for (int i = 0; i < N; ++i) {
            const bool moved =
                g.vx[i] != before.vx[i] || g.vy[i] != before.vy[i] || g.vz[i] != before.vz[i];
            if (pushed(g, i)) {
                unprovenThatMoved += static_cast<int>(moved);
            } else {
                ++proven;
                EXPECT_FALSE(moved) << "fixture " << fixture << ", particle " << i;
            }
        }
    }
    EXPECT_GT(proofsThatHeld, 100);
    EXPECT_GT(proven, 80 * proofsThatHeld);  // most particles are proven
    EXPECT_GT(unprovenThatMoved, 100);
}

// The pairs' calendar: every step in which two particles' gap in z is below the cut, with
// positions advanced as Verle() advances them, lies in the window the calendar made for
// them. The pairs are within a few rounding drifts of the cut, with z velocities equal or
// nearly so, where the drift of each step's rounding alone decides; and closing ones.
TEST(PairCalendar, EveryStepCloseInZIsInThePairsWindow)
{
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> unit(0, 1);
    IdealGaz g(1);
    constexpr double cut = 1e-9;
    constexpr int steps = 3000;
    int close = 0;
    for (int trial = 0; trial < 400; ++trial) {
        double z0 = 1 + unit(gen) * 98, v0 = (unit(gen) - 0.5) * 0.02;
        if (trial % 4 == 0) {
            // Equal velocities keep a gap exactly while both stay between the same powers of
            // two, whose spacing is then the same; across one, the gap moves by the rounding.
            z0 = std::ldexp(1.0, 1 + trial % 6) - 0.2 * unit(gen);
            v0 = 0.01 * (0.5 + unit(gen));
        }
        double v1 = v0, z1 = z0 + cut * (1 + 1e-5 * unit(gen)) * (unit(gen) < 0.5 ? -1 : 1);
        if (trial % 4 == 1) {
            v1 = std::nextafter(v0, unit(gen) < 0.5 ? -1.0 : 1.0);
        } else if (trial % 4 == 2) {  // closing, to meet within the run
            z1 = z0 + (unit(gen) - 0.5) * 0.5;
            v1 = v0 + (z0 - z1) / (dt * std::floor(1 + unit(gen) * steps));
        }
        g.z[0] = z0;
        g.vz[0] = v0;
        g.z[1] = z1;
        g.vz[1] = v1;
        g.flight->vzRef[0] = v0;
        g.flight->vzRef[1] = v1;
        g.flight->dcutWindows = cut;
        g.flight->nwindows = g.flight->nwatched = 0;
        ASSERT_TRUE(g.windows(0, 1));
        long first = FreeFlight::never, last = -1;
        for (const auto& list : {std::span(g.flight->watched, g.flight->nwatched),
                                 std::span(g.flight->windows, g.flight->nwindows)}) {
            for (const auto& p : list) {
                if (p.a == 0 && p.b == 1) {
                    first = p.step - g.flight->now;
                    last = p.end == FreeFlight::never ? FreeFlight::never : p.end - g.flight->now;
                }
            }
        }
        double a = z0, b = z1;
        for (long k = 0; k < steps; ++k) {
            if (std::abs(a - b) < cut) {
                ++close;
                ASSERT_TRUE(first <= k && k <= last)
                    << "trial " << trial << ", step " << k << ": gap " << a - b << ", window "
                    << first << " to " << last;
            }
            a += v0 * dt;
            b += v1 * dt;
        }
    }
    EXPECT_GT(close, 1000);  // the trials do come within the cut
}

// One gas flown by steps that use the proof, one by full steps, compared after every step.
// A particle the proof never pushed must agree bit for bit, and so must every sum while
// nobody was pushed; a pushed one only where its force, summed in another order, rounds
// the same, so to a few units in the last place of what the force added to it.
struct Case {
    const char* name;
    std::function<void(IdealGaz&)> setUp;  // from the gas of the case's seed
    std::uint32_t seed;
    int steps;
    enum {
        freeFlight,
        forceActs,
        fullSteps
    } expect;  // nobody pushed; somebody pushed and
               // moved; every step declined
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void place(IdealGaz& g, int i, double x, double y, double z, double vx, double vy, double vz)
{
    g.x[i] = x;
    g.y[i] = y;
    g.z[i] = z;
    g.vx[i] = vx;
    g.vy[i] = vy;
    g.vz[i] = vz;
}

// Distance along x at which the force of one partner pushes a component of 1 by 1.5 2^-54.
const double nudgeDistance = std::sqrt(kq2 * dt / (m * 1.5 * 0x1p-54));

const Case cases[] = {
    {"seed0", [](IdealGaz&) {}, 0, stepsPerRun, Case::freeFlight},
    {"seed1", [](IdealGaz&) {}, 1, stepsPerRun, Case::freeFlight},
    {"seed4294967295", [](IdealGaz&) {}, 4294967295u, stepsPerRun, Case::freeFlight},
    // Particle 75's vz is drawn as 0 in seed 119, and a component of seed 124 too: the force
    // moves them, in every step.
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
    // 1e-14 above, but 3 away in x: in z order 40, 42, 41, so neither neighbour in z of 40
    // is the one close to it.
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
    // Velocities the proof cannot reason about: steps are full, and the same as full steps,
    // NaN for NaN.
    {"anInfiniteComponent", [](IdealGaz& g) { g.vy[7] = std::numeric_limits<double>::infinity(); },
     12, 50, Case::fullSteps},
    {"aNaNComponent", [](IdealGaz& g) { g.vz[8] = std::numeric_limits<double>::quiet_NaN(); }, 13,
     50, Case::fullSteps},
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

class FreeFlightSteps : public testing::TestWithParam<Case> {};

TEST_P(FreeFlightSteps, AgreeWithFullSteps)
{
    const Case& c = GetParam();
    IdealGaz fast(c.seed), full(c.seed);
    c.setUp(fast);
    c.setUp(full);
    full.fullSteps = true;
    fast.restart();
    full.restart();

    std::array<bool, N> everPushed{};
    // What the force has added to each pushed particle's velocity, at most, so far: the
    // sum over steps of kq2 / d^2 dt / m over its partners.
    std::array<double, N> reach{};
    bool anyPushed = false, forceMoved = false;
    int declined = 0;
    for (int t = 0; t < c.steps; ++t) {
        const Velocities before = velocitiesOf(full);
        const std::vector<double> x(fast.x.get(), fast.x.get() + N),
            y(fast.y.get(), fast.y.get() + N), z(fast.z.get(), fast.z.get() + N);
        const long declinedBefore = fast.flight->declined;
        fast.step();
        declined += static_cast<int>(fast.flight->declined - declinedBefore);
        full.step();
        for (const int i : fast.flight->pushedList()) {
            everPushed[i] = anyPushed = true;
        }
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N && everPushed[i]; ++j) {
                const double dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
                const double d2 = dx * dx + dy * dy + dz * dz;
                reach[i] += d2 > 0 ? kq2 / d2 / m * dt : 0;
            }
        }
        const Velocities after = velocitiesOf(full);
        // The full step's force, against the velocities the walls left.
        for (int i = 0; i < N; ++i) {
            forceMoved = forceMoved || (std::abs(after.vx[i]) != std::abs(before.vx[i]) ||
                                        std::abs(after.vy[i]) != std::abs(before.vy[i]) ||
                                        std::abs(after.vz[i]) != std::abs(before.vz[i]));
        }

        for (int i = 0; i < N; ++i) {
            const std::array<double, 6> a{fast.x[i],  fast.y[i],  fast.z[i],
                                          fast.vx[i], fast.vy[i], fast.vz[i]};
            const std::array<double, 6> b{full.x[i],  full.y[i],  full.z[i],
                                          full.vx[i], full.vy[i], full.vz[i]};
            for (int k = 0; k < 6; ++k) {
                if (everPushed[i]) {
                    // A position drifts by what its velocity did, over the steps flown.
                    const double tol =
                        1e-12 * (k < 3 ? std::abs(b[k]) + reach[i] * dt * (t + 1) : reach[i]);
                    ASSERT_NEAR(a[k], b[k], tol)
                        << c.name << ", step " << t << ", particle " << i << ", field " << k;
                } else if (!(std::isnan(a[k]) && std::isnan(b[k]))) {
                    ASSERT_EQ(a[k], b[k])
                        << c.name << ", step " << t << ", particle " << i << ", field " << k;
                }
            }
        }
        const std::array<double, 7> a{fast.impxlow, fast.impxhigh, fast.impylow, fast.impyhigh,
                                      fast.impzlow, fast.impzhigh, fast.E};
        const std::array<double, 7> b{full.impxlow, full.impxhigh, full.impylow, full.impyhigh,
                                      full.impzlow, full.impzhigh, full.E};
        for (int k = 0; k < 7; ++k) {
            if (anyPushed) {
                // An impulse counts 2 m v of the pushed particles too.
                double pushedReach = 0;
                for (int i = 0; i < N; ++i) {
                    pushedReach += reach[i];
                }
                ASSERT_NEAR(a[k], b[k], 1e-12 * (std::abs(b[k]) + IdealGaz::twom * pushedReach))
                    << c.name << ", step " << t << ", sum " << k;
            } else if (!(std::isnan(a[k]) && std::isnan(b[k]))) {
                ASSERT_EQ(a[k], b[k]) << c.name << ", step " << t << ", sum " << k;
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
        case Case::fullSteps:
            EXPECT_EQ(declined, c.steps) << c.name << ": the proof held where it cannot";
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeFlightSteps, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The force acts through cycle() itself. Two particles at rest 1e-21 apart in y, next to
// the low y wall where doubles are that fine, repel each other hard enough in the first two
// steps (about 230 a step, kq2 / d^2 dt / m) to fly off with a kinetic energy that shows in
// every printed P2. The report must be the one a replay with the plain pair loop gives, to
// rounding, and far from the report without the pair.
TEST(FreeFlightCycle, TheForceActsThroughTheCycle)
{
    const auto setUp = [](IdealGaz& g) {
        place(g, 0, 5, 1e-6, 50, 0, 0, 0);
        place(g, 1, 5, 1e-6 + 1e-21, 50, 0, 0, 0);
    };
    IdealGaz gas(9);
    setUp(gas);
    std::ostringstream out;
    gas.cycle(out);

    // The replay: full steps, the reference pair loop, the pressures summed as cycle() does.
    IdealGaz replay(9);
    setUp(replay);
    double sumP2 = 0;
    for (int b = 0; b < IdealGaz::blocks; ++b) {
        double p2 = 0;
        for (int t = 0; t < IdealGaz::stepsPerBlock; ++t) {
            replay.E = 0;
            plainchangeforce(replay);
            replay.changespeedwall();
            replay.Verle();
            p2 += replay.E * 2 / 3 / (replay.lx * replay.ly * replay.lz);
        }
        sumP2 += p2 / IdealGaz::stepsPerBlock;
    }
    sumP2 /= IdealGaz::blocks;
    EXPECT_NEAR(gas.sumP2, sumP2, 1e-9 * sumP2);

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
    EXPECT_EQ(gas.fullSteps, false);
}

}  // namespace
