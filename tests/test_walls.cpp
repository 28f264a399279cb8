// The walls' part of free flight: the calendar of every coordinate's next reflection. Its
// promise: every reflection that full steps make is made in its step, with the same wall
// sums, bit for bit, and every coordinate stands where full steps put it. The cases reach
// where the walls' tests are strangest: a box whose two walls of one axis have one plane, a
// box shorter than 2r, particles outside the box, flights that reach a plane at a whole step
// (where rounding decides the step), a slow one, moves too small to change a place, and
// places on and beside each plane.
#include "beside_full_steps.h"
#include "gas_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fixture::Case;
using fixture::place;
using fixture::turns;

// One double above the usual radius, and a box of x edge 2r: a particle at x = r meets both
// x walls' tests, fl(x - r) <= 0 and fl(x + r) >= lx, and no other place meets both, so the
// last place that meets the low wall's test and the first that meets the high one's are one
// double. Particle 7 stands there flying toward +x: the high wall turns it, then the low one
// turns it back, in the same step, and both x sums take its momentum.
const double rAbove = std::nextafter(0.39, 1.0);

void planesOfOneDouble(IdealGaz& g)
{
    const fixture::Box b = fixture::box(g);
    fixture::setBox(g, 2 * rAbove, b.ly, b.lz, rAbove);
    place(g, 7, rAbove, 5, 50, 2, 3, 4);
}

bool turnedTwiceInStep0(const IdealGaz& full, int t, const fixture::Vectors& before)
{
    const fixture::WallSums s = fixture::wallSums(full);
    return t == 0 && fixture::velocities(full)[7][0] == before[7][0] && s[0] != 0 && s[1] != 0;
}

// Particle i flying at v along axis from where, in exact arithmetic, it reaches the plane at
// distance r from the wall it flies toward after k steps: the rounding of k moves decides
// whether the test holds in step k or k + 1.
void toAPlaneAtStep(IdealGaz& g, int i, int axis, double v, int k)
{
    const fixture::Box b = fixture::box(g);
    const double l = axis == 0 ? b.lx : axis == 1 ? b.ly : b.lz;
    const double at = v < 0 ? b.r - k * v * IdealGaz::dt : l - b.r - k * v * IdealGaz::dt;
    double c[3] = {5, 5, 50}, u[3] = {1.25, 2.5, 3.75};
    c[axis] = at;
    u[axis] = v;
    place(g, i, c[0], c[1], c[2], u[0], u[1], u[2]);
}

const Case cases[] = {
    {"planesOfOneDouble", 3, planesOfOneDouble, 20, turnedTwiceInStep0},
    // x walls 0.7 apart, less than 2r: between 0.31 and 0.39 both x tests hold.
    {"aBoxShorterThan2r", 7,
     [](IdealGaz& g) {
         fixture::setBox(g, 0.7, 3, 7, fixture::box(g).r);
         place(g, 5, 0.35, 1.5, 3.5, 0.25, 1, 1);
     },
     200, turns(5, 0)},
    // Outside the box: flying away from it (50, 52), toward it (51), at rest in x on the low
    // x wall (53), and on the low y wall's plane flying into it (54).
    {"particlesOutsideTheBox", 8,
     [](IdealGaz& g) {
         place(g, 50, -3, 5, 50, -1, 2, 3);
         place(g, 51, 12, 5, 50, -4, 2, 3);
         place(g, 52, 5, 5, 130, 1, 2, 7);
         place(g, 53, 0, 5, 50, 0, 2, 3);
         place(g, 54, 5, fixture::box(g).r, 50, 3, -2, 1);
     },
     200, turns(52, 2, 0)},
    // Flights to a plane at a whole step, on each axis, toward each wall, at speeds whose move
    // is inexact; and a slow one, at 2e-6 (a move of 2e-8 a step), 15 steps from its plane.
    {"flightsToAPlaneAtAWholeStep", 9,
     [](IdealGaz& g) {
         toAPlaneAtStep(g, 20, 0, -3.3, 37);
         toAPlaneAtStep(g, 21, 0, 7.1, 13);
         toAPlaneAtStep(g, 22, 1, -0.7, 111);
         toAPlaneAtStep(g, 23, 1, 9.9, 29);
         toAPlaneAtStep(g, 24, 2, -1.3, 77);
         toAPlaneAtStep(g, 25, 2, 0.3, 150);
         toAPlaneAtStep(g, 26, 0, -2e-6, 15);
     },
     160, turns(26, 0)},
    // Moves too small to change a place: on the low x wall's plane flying into it at 1e-20 (a
    // move of 1e-22, which leaves x = r as it is), turned at once and then standing there for
    // good, and one in mid-box whose z moves by 3e-27 a step.
    {"movesTooSmallToChangeAPlace", 11,
     [](IdealGaz& g) {
         place(g, 55, fixture::box(g).r, 5, 50, -1e-20, 2, 3);
         place(g, 56, 5, 5, 40, 1, 2, 3e-25);
     },
     30, turns(55, 0, 0)},
    // On each plane of the box with r one double above the usual, flying into the wall, and
    // one double inside it, flying on to the wall's test a step later.
    {"onAndBesideEachPlane", 10,
     [](IdealGaz& g) {
         const fixture::Box b = fixture::box(g);
         const double r = rAbove, lx = b.lx, ly = b.ly, lz = b.lz;
         fixture::setBox(g, lx, ly, lz, r);
         place(g, 40, r, 1, 10, -1, 2, 3);
         place(g, 41, std::nextafter(r, 1.0), 2, 20, -1, 2, 3);
         place(g, 42, lx - r, 3, 30, 1, 2, 3);
         place(g, 43, std::nextafter(lx - r, 0.0), 4, 40, 1, 2, 3);
         place(g, 44, 1, r, 50, 1, -2, 3);
         place(g, 45, 2, ly - r, 60, 1, 2, 3);
         place(g, 46, 3, 5, r, 1, 2, -3);
         place(g, 47, 4, 6, lz - r, 1, 2, 3);
         place(g, 48, 6, 7, std::nextafter(lz - r, 0.0), 1, 2, 3);
     },
     3, turns(40, 0, 0)},
};

class Walls : public testing::TestWithParam<Case> {};

TEST_P(Walls, EveryReflectionOfFullStepsIsMadeInItsStep)
{
    fixture::expectFreeFlightAsFullSteps(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, Walls, testing::ValuesIn(cases), fixture::caseName);

}  // namespace
