// The pairs' part of free flight: the calendar of the windows of steps in which two particles
// may be closer in z than the cut. Its promise: every pair within the cut at step t is watched
// at t, so whatever full steps push is pushed. Each case makes a pair meet, close enough in 3-D
// for the force to move a velocity, where the calendar's knowledge is thinnest: the last pair
// of the calendar's first making, and of a making after a restart; a particle whose next z
// reflection a push within the move's slack put off by a step, met in that step; a partner
// whose reference is old and whose moves round away from it, far up a tall box where the
// doubles are coarse; and a quiet stretch that reaches the calendar's horizon with no z
// reflection to end it.
#include "beside_full_steps.h"
#include "gas_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fixture::Case;
using fixture::kicks;
using fixture::place;
constexpr double dt = IdealGaz::dt;

// c flown n steps at v, as the move of a step flies it, with no wall.
double flownFor(double c, double v, int n)
{
    for (int t = 0; t < n; ++t) {
        c = IdealGaz::flown(c, v);
    }
    return c;
}

// c flown n steps at v between walls at 0 and l, each step's tests (as the full step makes
// them for z) before its move; v as it leaves.
double flownBetween(double c, double& v, int n, double l, double r)
{
    for (int t = 0; t < n; ++t) {
        if (c + r >= l && v > 0) {
            v = -v;
        }
        if (c - r <= 0 && v < 0) {
            v = -v;
        }
        c = IdealGaz::flown(c, v);
    }
    return c;
}

// Where to start a flight at v so that it stands at `target` after n steps (no wall between).
// Within one binade a flight moves by one rounded move a step, so a few corrections find the
// double itself.
double startFor(double target, double v, int n)
{
    double c = target - n * v * dt;
    for (int round = 0; round < 8; ++round) {
        c += target - flownFor(c, v, n);
    }
    return c;
}

// Particles 98 and 99, the calendar's last pair, in the same x and y 1e-13 apart in x, closing
// in z to stand at one z at step `meet`, where the force of each moves the other's vx.
void lastPairMeetingAt(IdealGaz& g, int meet)
{
    const double z = flownFor(50, 1, meet);
    place(g, 98, 5, 5, 50, 1.5, 2.5, 1);
    place(g, 99, 5 + 1e-13, 5, startFor(z, -2, meet), 1.5, 2.5, -2);
}

// A push within the slack that puts off a z reflection by one step. Particles 50 and 51 fly
// down in z together, 51 4.8e-14 below 50; at step `kick` they pass each other in x, and 51's
// force, kq2 / d^2 = 1e-13, slows 50's vz of -1 by that: its move, by 1e-15, within the slack of
// 1e-14 a step. Without it 50 would stand at r - 3e-14 at step `turn`, meeting the low wall's
// test; with it, 1e-15 a step for the 100 steps after, it stands some 7e-14 above r, and the
// wall turns it one step later. In that step particle 52, flying down at -3 1e-13 beside it in
// x, meets it in z.
static_assert(1e-13 * dt < fixture::moveSlack, "the push of the case below keeps its reference");

struct OffByOne {
    int kick, turn;
    double z50, x51, z52;
};

const OffByOne& offByOne()
{
    static const OffByOne layout = [] {
        constexpr double r = 0.39;
        OffByOne o{10, 110, 0, 0, 0};
        o.z50 = startFor(r - 3e-14, -1, o.turn);
        o.x51 = startFor(flownFor(5, 1, o.kick), -1, o.kick);
        // Where 50 stands at the step after `turn`, put off: at the unpushed place one step
        // on, plus the 100 steps of 1e-15.
        const double met = flownFor(r - 3e-14, -1, 1) + 1e-13;
        o.z52 = startFor(met, -3, o.turn + 1);
        return o;
    }();
    return layout;
}

void pushedPastItsTurn(IdealGaz& g)
{
    const OffByOne& o = offByOne();
    place(g, 50, 5, 5, o.z50, 1, 0.5, -1);
    place(g, 51, o.x51, 5, o.z50 - 4.8e-14, -1, 0.5, -1);
    place(g, 52, 5 + 1e-13, 5, o.z52, 1, 0.5, -3);
}

bool metAfterItsTurn(const IdealGaz& full, int t, const fixture::Vectors& before)
{
    const OffByOne& o = offByOne();
    const fixture::Vectors v = fixture::velocities(full);
    return t == o.turn + 1 && before[50][2] < 0 && v[50][2] > 0 && kicks(50, t)(full, t, before);
}

// An old partner that drifts from its reference. In a box 20000 tall, particle 10 flies up at
// 5, turns at the high wall near step 580 and comes down to meet particle 20 at step 600, at
// one z, 1e-13 beside it in x. Particle 20 flies up from step 0 with a move 0.45 of the spacing
// of the doubles there (2^-38) beyond a whole number of spacings: every step rounds it back by
// 1.6e-12, 9.5e-10 after 580 steps, more than the cut (6e-10 in this gas). When 10's windows are
// made anew after its turn, 20's reference is 580 steps old.
constexpr int oldMeet = 600;

void anOldPartner(IdealGaz& g)
{
    const fixture::Box b = fixture::box(g);
    const double lz = 20000;
    fixture::setBox(g, b.lx, b.ly, lz, b.r);
    const double z10 = lz - b.r - 580 * 5 * dt;
    double v10 = 5;
    const double met = flownBetween(z10, v10, oldMeet, lz, b.r);
    constexpr double u = 0x1p-38;  // the spacing of the doubles in [2^14, 2^15)
    const double v20 = (std::round(5 * dt / u) + 0.45) * u / dt;
    place(g, 10, 5, 5, z10, 1.5, 2.5, 5);
    place(g, 20, 5 + 1e-13, 5, startFor(met, v20, oldMeet), 1.5, 2.5, v20);
}

// A quiet stretch to the horizon. Every z velocity slowed to 1e-3 to 1.1e-2 and every particle
// put between z = 10 and 90, so that no z wall is met for 2^16 steps and more; particles 60
// and 61 close in z at 2e-5 a step from 1.3 apart, 1e-13 apart in x, to stand at one z 4
// steps past the horizon.
constexpr int pastTheHorizon = fixture::horizon + 4;

void quietToTheHorizon(IdealGaz& g)
{
    const fixture::Vectors p = fixture::positions(g), v = fixture::velocities(g);
    for (int i = 0; i < fixture::N; ++i) {
        place(g, i, p[i][0], p[i][1], 10 + 0.8 * p[i][2], v[i][0], v[i][1], 1e-3 + 1e-3 * v[i][2]);
    }
    const double z = flownFor(50, 1e-3, pastTheHorizon);
    place(g, 60, 5, 5, 50, 1.5, 2.5, 1e-3);
    place(g, 61, 5 + 1e-13, 5, startFor(z, -1e-3, pastTheHorizon), 1.5, 2.5, -1e-3);
}

const Case cases[] = {
    {"theLastPairAfterTheFirstMaking", 3, [](IdealGaz& g) { lastPairMeetingAt(g, 20); }, 25,
     kicks(98, 20)},
    {"theLastPairAfterARestart", 3, [](IdealGaz& g) { lastPairMeetingAt(g, 40); }, 45,
     kicks(98, 40), 0, 15, [](IdealGaz&) {}},
    {"aPushWithinTheSlackPutsOffATurn", 3, pushedPastItsTurn, offByOne().turn + 5, metAfterItsTurn},
    {"anOldPartnerThatDrifts", 3, anOldPartner, oldMeet + 5, kicks(10, oldMeet)},
    {"aQuietStretchToTheHorizon", 3, quietToTheHorizon, pastTheHorizon + 2,
     kicks(60, pastTheHorizon), pastTheHorizon - 8},
};

class Windows : public testing::TestWithParam<Case> {};

TEST_P(Windows, WhateverFullStepsPushIsPushed) { fixture::expectFreeFlightAsFullSteps(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Windows, testing::ValuesIn(cases), fixture::caseName);

}  // namespace
