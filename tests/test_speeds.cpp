// The speeds' part of free flight: which particles the force may move, from the smallest
// component of each velocity and the bound on the force a partner at distance d can give. Its
// promise: a particle it calls out of reach keeps its velocity bit for bit in full steps, and
// a gas it cannot reason about (a position or a velocity that is not finite, coordinates so
// large that the pair pass's distances overflow) is left to full steps. Each case puts a
// particle on one of its edges, where a wrong threshold, bound or guard would leave out a
// force that full steps apply.
#include "beside_full_steps.h"
#include "gas_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using fixture::Case;
using fixture::kicks;
using fixture::place;

using fixture::slowSpeed;
constexpr int N = fixture::N;
// The bound of free flight, from its lemma: N - 1 partners at the nearest one's distance d
// give a component v a kick of at most (N - 1) kq2 / d^2 dt / m, and with a factor 2 for the
// roundings, no bit of v changes where d^2 |v| >= C. Written out here, so that the case below
// does not move with the constant it tests.
constexpr double C = 2 * 0x1p55 * (N - 1) * IdealGaz::kq2 * IdealGaz::dt / IdealGaz::m;

// Particle 0 at unit speed in x, its smallest component, and 8 partners with every component
// 10 on a cap on its +x side, each at d^2 = 1.05 C / 99 from it, 30 degrees off the x axis
// and 45 degrees apart around it. Each partner pushes particle 0 toward -x by
// kq2 / d^2 dt / m = 1.32e-17, which alone is below 2^-54, half the spacing of the doubles
// below 1; the 8 together, cos 30 deg times that each, 9.2e-17, are above it: vx becomes
// 1 - 2^-53. Each partner passes a bound that counts one partner (d^2 |v| = 1.05 C / 99), and
// so do the partners' own nearest neighbours, 2 d sin 30 sin 22.5 = 0.38 d apart, with their
// components of 10 (0.38^2 10 > 1 / 1.05); only the factor N - 1 of the bound, which counts
// every partner at the nearest one's distance, calls them all in.
void eightPartnersOnACap(IdealGaz& g)
{
    const double d = std::sqrt(1.05 * C / (N - 1));
    const double x = 5, y = 5, z = 50;
    place(g, 0, x, y, z, 1, 2, 3);
    constexpr double off = std::numbers::pi / 6;
    for (int k = 0; k < 8; ++k) {
        const double around = k * std::numbers::pi / 4;
        place(g, 1 + k, x + d * std::cos(off), y + d * std::sin(off) * std::cos(around),
              z + d * std::sin(off) * std::sin(around), 10, 10, 10);
    }
}

const Case cases[] = {
    // Two components of exactly the threshold, 1e-13 apart in x: neither is slow, so each must
    // be weighed against its partner, whose force (2e-14 a step) moves it.
    {"twoComponentsAtTheThreshold", 3,
     [](IdealGaz& g) {
         place(g, 30, 5, 5, 50, slowSpeed, 2, 3);
         place(g, 31, 5 + 1e-13, 5, 50, slowSpeed, 2, 3);
     },
     3, kicks(30, 0)},
    // ... and one double below it, slow: pushed for that alone.
    {"twoComponentsJustBelowTheThreshold", 3,
     [](IdealGaz& g) {
         const double v = std::nextafter(slowSpeed, 0.0);
         place(g, 30, 5, 5, 50, v, 2, 3);
         place(g, 31, 5 + 1e-13, 5, 50, v, 2, 3);
     },
     3, kicks(30, 0)},
    // Particle 75's vz is drawn as 0 in seed 119: the force of partners 1 to 100 away moves it
    // off 0 in every step.
    {"aComponentDrawnAsZero", 119, [](IdealGaz&) {}, 20, kicks(75, 0)},
    {"eightPartnersOnACap", 3, eightPartnersOnACap, 2, kicks(0, 0)},
    // The guards. Particles 10 and 11 at +-1.7e308 in x: their distance overflows to infinity in
    // the pair pass, whose force on both is then 0 times infinity, NaN. A position NaN makes
    // every force NaN. Both are full steps, NaN for NaN.
    {"coordinatesNearTheLargestDouble", 4,
     [](IdealGaz& g) {
         place(g, 10, 1.7e308, 5, 50, -1, 2, 3);
         place(g, 11, -1.7e308, 5, 60, 1, 2, 3);
     },
     3, kicks(10, 0)},
    {"aPositionNaN", 5,
     [](IdealGaz& g) { place(g, 9, std::numeric_limits<double>::quiet_NaN(), 5, 50, 1, 2, 3); }, 3,
     kicks(9, 0)},
};

class Speeds : public testing::TestWithParam<Case> {};

TEST_P(Speeds, WhatFullStepsMoveIsMoved) { fixture::expectFreeFlightAsFullSteps(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Speeds, testing::ValuesIn(cases), fixture::caseName);

}  // namespace
