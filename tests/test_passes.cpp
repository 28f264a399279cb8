#include "gas/IdealGaz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int N = IdealGaz::N;
constexpr double kq2 = IdealGaz::kq2;

struct Vec {
    double x, y, z;
};

// Every particle at rest at one point: coincident particles exert no force on one another,
// so a fixture sets a few particles apart and keeps the rest out of the way.
void park(IdealGaz& g, Vec p)
{
    for (int i = 0; i < N; ++i) {
        g.x[i] = p.x;
        g.y[i] = p.y;
        g.z[i] = p.z;
        g.vx[i] = g.vy[i] = g.vz[i] = 0;
        g.fx[i] = g.fy[i] = g.fz[i] = 0;
    }
}

void place(IdealGaz& g, int i, Vec p)
{
    g.x[i] = p.x;
    g.y[i] = p.y;
    g.z[i] = p.z;
}

// Force on a charge at a from n charges at b: n kq2 (a - b) / |a - b|^3.
Vec coulomb(Vec a, Vec b, double n = 1)
{
    const Vec d{a.x - b.x, a.y - b.y, a.z - b.z};
    const double dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const double s = n * kq2 / (dist * dist * dist);
    return {s * d.x, s * d.y, s * d.z};
}

Vec add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

constexpr double u = std::numeric_limits<double>::epsilon() / 2;  // unit roundoff, 2^-53

// The force on particle i against the closed form f, whose terms have the magnitudes
// `terms` along each axis. The pass sums N - 1 = 99 terms, each within 4 roundings of
// its exact value (the separation, d2, sqrt, the division, the product) and each sum within
// 98 roundings of the partial sums; the closed form adds 6 more. So the two agree to
// (99 + 4 + 6) u times the sum of the terms' magnitudes, along each axis.
void expectForce(const IdealGaz& g, int i, Vec f, Vec terms, const char* what)
{
    constexpr double roundings = 99 + 4 + 6;
    EXPECT_NEAR(g.fx[i], f.x, roundings * u * terms.x) << what << ": fx of particle " << i;
    EXPECT_NEAR(g.fy[i], f.y, roundings * u * terms.y) << what << ": fy of particle " << i;
    EXPECT_NEAR(g.fz[i], f.z, roundings * u * terms.z) << what << ": fz of particle " << i;
}

Vec magnitude(Vec a) { return {std::abs(a.x), std::abs(a.y), std::abs(a.z)}; }

// Two charges A and B and a cluster of 98 coincident charges at P: each cluster member
// feels A and B but nothing from its 97 neighbours at zero distance.
TEST(PairForce, ClosedFormForTwoChargesAndACoincidentCluster)
{
    IdealGaz g(1);
    const Vec p{5, 5, 50}, a{1, 2, 3}, b{4, 6, 3};
    park(g, p);
    place(g, 0, a);
    place(g, 57, b);  // any index: pairs are found in both orders
    g.changeforce();

    const auto both = [](Vec f, Vec g) { return add(magnitude(f), magnitude(g)); };
    expectForce(g, 0, add(coulomb(a, b), coulomb(a, p, N - 2)),
                both(coulomb(a, b), coulomb(a, p, N - 2)), "A");
    expectForce(g, 57, add(coulomb(b, a), coulomb(b, p, N - 2)),
                both(coulomb(b, a), coulomb(b, p, N - 2)), "B");
    for (int i : {1, 56, 58, N - 1}) {
        expectForce(g, i, add(coulomb(p, a), coulomb(p, b)), both(coulomb(p, a), coulomb(p, b)),
                    "cluster member");
    }
}

// The force in numbers worked by hand: A and B 5 apart in a 3-4-5 triangle, and the other 98
// charges on A, where they exert nothing on A and nothing on one another. A feels B alone,
// kq2 / 25 along (A - B) / 5 = (-3, -4, 0) / 5; B feels 99 charges at A; each charge at A
// feels what A feels.
TEST(PairForce, ByHandForAPairOfClusters)
{
    IdealGaz g(1);
    const Vec a{1, 2, 3}, b{4, 6, 3};
    park(g, a);
    place(g, 57, b);
    g.changeforce();
    const Vec onA{-3 * kq2 / 125, -4 * kq2 / 125, 0},
        onB{99 * 3 * kq2 / 125, 99 * 4 * kq2 / 125, 0};
    for (int i : {0, 1, 56, 58, N - 1}) {
        expectForce(g, i, onA, magnitude(onA), "a charge at A");
    }
    expectForce(g, 57, onB, magnitude(onB), "B");
}

TEST(PairForce, AllParticlesCoincidentGiveZeroNotNaN)
{
    IdealGaz g(1);
    park(g, {0, 0, 0});  // on the low corner, where a coordinate of 0 could also divide by 0
    g.changeforce();
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(g.fx[i], 0);
        EXPECT_EQ(g.fy[i], 0);
        EXPECT_EQ(g.fz[i], 0);
    }
}

// Newton's third law: every pair adds a term to one particle and its exact negative to the
// other, so the total vanishes but for the rounding of the sums: each particle's 99 terms
// within 98 u of their magnitudes, and the 100 forces added here within 99 u of theirs.
TEST(PairForce, TotalForceVanishes)
{
    for (std::uint32_t seed : {3u, 4u, 5u}) {
        IdealGaz g(seed);
        g.changeforce();
        Vec total{0, 0, 0}, forces{0, 0, 0}, terms{0, 0, 0};
        for (int i = 0; i < N; ++i) {
            total = add(total, {g.fx[i], g.fy[i], g.fz[i]});
            forces = add(forces, magnitude({g.fx[i], g.fy[i], g.fz[i]}));
            for (int j = 0; j < N; ++j) {
                if (j != i) {
                    const Vec p{g.x[j], g.y[j], g.z[j]};
                    terms = add(terms, magnitude(coulomb({g.x[i], g.y[i], g.z[i]}, p)));
                }
            }
        }
        ASSERT_GT(forces.x, 0);
        EXPECT_NEAR(total.x, 0, 98 * u * terms.x + 99 * u * forces.x) << "seed " << seed;
        EXPECT_NEAR(total.y, 0, 98 * u * terms.y + 99 * u * forces.y) << "seed " << seed;
        EXPECT_NEAR(total.z, 0, 98 * u * terms.z + 99 * u * forces.z) << "seed " << seed;
    }
}

// The force is minus the gradient of the potential energy U = sum over pairs kq2 / d: a
// central difference of U_i = sum over j of kq2 / d_ij, the part of U that moves with
// particle i, is an independent route to the same numbers. Its error, derived for each
// particle from its own distances:
//  - truncation: h^2 / 6 times the third derivative along the axis, which for kq2 / d is at
//    most 6 kq2 / d^4, with d the distance over the step, at least d - h;
//  - rounding: each U_i is 99 terms within 5 roundings each (the separation, its square,
//    sqrt, the division) and 98 rounded additions, so the difference of two is off by at
//    most 2 (5 + 98) u U_i, divided by the step between the two points (exact: they are
//    close);
//  - and the pass's own rounding, as above, beside it.
// About 4e-49 here, 1e-8 of the larger components (a bound: the error is some 3e-50); a
// force of the wrong power of d, or of the wrong constant, is off by far more.
TEST(PairForce, IsMinusTheGradientOfThePotential)
{
    IdealGaz g(9);
    g.changeforce();
    constexpr double h = 4e-5;  // near where the truncation and the rounding below balance
    const char* const axes[] = {"x", "y", "z"};
    for (int i : {0, 42, N - 1}) {
        std::array<IdealGaz::Field::Element, 3> coord = {g.x[i], g.y[i], g.z[i]};
        const std::array<double, 3> f = {g.fx[i], g.fy[i], g.fz[i]};
        auto potential = [&g, i] {
            double ui = 0;
            for (int j = 0; j < N; ++j) {
                const double dx = g.x[i] - g.x[j], dy = g.y[i] - g.y[j], dz = g.z[i] - g.z[j];
                ui += j == i ? 0 : kq2 / std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            return ui;
        };
        double truncation = 0, scale = 0;
        for (int j = 0; j < N; ++j) {
            const double dx = g.x[i] - g.x[j], dy = g.y[i] - g.y[j], dz = g.z[i] - g.z[j];
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (j != i) {
                truncation += h * h * kq2 / std::pow(d - h, 4);
                scale += kq2 / (d * d);
            }
        }
        for (int a = 0; a < 3; ++a) {
            const double c = coord[a];
            auto potentialAt = [&](double value) {
                coord[a] = value;
                return potential();
            };
            const double above = c + h, below = c - h;  // 2 h apart, to rounding
            const double up = potentialAt(above);
            const double down = potentialAt(below);
            coord[a] = c;
            const double rounding = 2 * (5 + 98) * u * std::max(up, down) / (above - below);
            const double tol = truncation + rounding + (99 + 4) * u * scale;
            EXPECT_NEAR(f[a], -(up - down) / (above - below), tol)
                << axes[a] << " of particle " << i;
        }
    }
}

// ---- Walls -------------------------------------------------------------------------

enum Axis { X, Y, Z };
using ImpulseSum = double IdealGaz::*;  // one of the six impulse sums of the walls

struct WallCase {
    const char* name;
    Axis axis;
    double coord;     // position on the axis; the other two are at the centre
    double v;         // velocity component on the axis before the pass
    double vAfter;    // expected after the pass
    ImpulseSum wall;  // the impulse sum that must change
    double impulse;   // expected signed sum
};

// r = 0.5 and the edges 10, 12, 100 make every contact position and its sum exact. The three
// edges differ, so a wall test that compares one axis with another's edge fails a row.
TEST(Walls, ReflectOnlyParticlesThatTouchAndApproach)
{
    constexpr double r = 0.5;
    // One representable step short of contact, on each side: the sum of coordinate and
    // radius is then exact and misses the wall by that step.
    const double justInsideLow = std::nextafter(r, 1.0);
    auto justInsideHigh = [](double edge) { return std::nextafter(edge - r, 0.0); };
    const WallCase cases[] = {
        {"low y, approaching", Y, 0.2, -3, 3, &IdealGaz::impylow, 0.06},
        {"low y, leaving", Y, 0.2, 3, 3, &IdealGaz::impylow, 0},
        {"low y, exact contact", Y, r, -3, 3, &IdealGaz::impylow, 0.06},
        {"low y, just clear", Y, justInsideLow, -3, -3, &IdealGaz::impylow, 0},
        {"low y, at rest on the wall", Y, 0, 0, 0, &IdealGaz::impylow, 0},
        {"high y, approaching", Y, 11.8, 3, -3, &IdealGaz::impyhigh, -0.06},
        {"high y, leaving", Y, 11.8, -3, -3, &IdealGaz::impyhigh, 0},
        {"high y, exact contact", Y, 12 - r, 3, -3, &IdealGaz::impyhigh, -0.06},
        {"high y, just clear", Y, justInsideHigh(12), 3, 3, &IdealGaz::impyhigh, 0},
        {"low x, approaching", X, 0.1, -2, 2, &IdealGaz::impxlow, 0.04},
        {"low x, leaving", X, 0.1, 2, 2, &IdealGaz::impxlow, 0},
        {"low x, exact contact", X, r, -2, 2, &IdealGaz::impxlow, 0.04},
        {"high x, exact contact", X, 10 - r, 2, -2, &IdealGaz::impxhigh, -0.04},
        {"low x, just clear", X, justInsideLow, -2, -2, &IdealGaz::impxlow, 0},
        {"high x, just clear", X, justInsideHigh(10), 2, 2, &IdealGaz::impxhigh, 0},
        {"high x, beyond the wall", X, 10.3, 2, -2, &IdealGaz::impxhigh, -0.04},
        {"high x, leaving from beyond", X, 10.3, -2, -2, &IdealGaz::impxhigh, 0},
        {"low z, exact contact", Z, r, -5, 5, &IdealGaz::impzlow, 0.1},
        {"low z, leaving", Z, 0.3, 5, 5, &IdealGaz::impzlow, 0},
        {"high z, approaching", Z, 99.9, 5, -5, &IdealGaz::impzhigh, -0.1},
        {"high z, exact contact", Z, 100 - r, 5, -5, &IdealGaz::impzhigh, -0.1},
        {"low z, just clear", Z, justInsideLow, -5, -5, &IdealGaz::impzlow, 0},
        {"high z, just clear", Z, justInsideHigh(100), 5, 5, &IdealGaz::impzhigh, 0},
    };
    const ImpulseSum sums[] = {&IdealGaz::impxlow,  &IdealGaz::impxhigh, &IdealGaz::impylow,
                               &IdealGaz::impyhigh, &IdealGaz::impzlow,  &IdealGaz::impzhigh};
    for (const auto& c : cases) {
        IdealGaz g(1);
        g.r = r;
        g.ly = 12;
        park(g, {5, 6, 50});
        // Particle 0 is the subject; particle 1 sits at the centre moving along every axis
        // and must be left alone.
        g.vx[1] = -4;
        g.vy[1] = 4;
        g.vz[1] = -4;
        std::array<IdealGaz::Field::Element, 3> pos = {g.x[0], g.y[0], g.z[0]};
        std::array<IdealGaz::Field::Element, 3> vel = {g.vx[0], g.vy[0], g.vz[0]};
        pos[c.axis] = c.coord;
        vel[c.axis] = c.v;

        g.changespeedwall();

        EXPECT_EQ(vel[c.axis], c.vAfter) << c.name;
        EXPECT_EQ(pos[c.axis], c.coord) << c.name << ": positions are never moved";
        // The one impulse is 2 m |v|, one rounded product; every other sum stays exactly 0.
        for (auto s : sums) {
            if (s == c.wall && c.impulse != 0) {
                EXPECT_DOUBLE_EQ(g.*s, c.impulse) << c.name;
            } else {
                EXPECT_EQ(g.*s, 0) << c.name;
            }
        }
        EXPECT_EQ(g.vx[1], -4) << c.name;
        EXPECT_EQ(g.vy[1], 4) << c.name;
        EXPECT_EQ(g.vz[1], -4) << c.name;
    }
}

// A particle that reached a wall turns round once and leaves: over the steps it spends
// within r of the wall it hands over exactly one impulse, not one per step.
TEST(Walls, OneReflectionPerVisit)
{
    IdealGaz g(1);
    park(g, {5, 5, 50});
    g.y[0] = 0.05;
    g.vy[0] = -1;  // 0.01 per step: some 34 steps within r of the wall
    for (int step = 0; step < 200; ++step) {
        g.changespeedwall();
        g.Verle();
    }
    EXPECT_EQ(g.impylow, IdealGaz::twom * 1);  // one term, 2 m |v| with |v| = 1: exact
    EXPECT_EQ(g.vy[0], 1);
    EXPECT_GT(g.y[0], g.r);
}

// ---- Integration ---------------------------------------------------------------------

TEST(Integration, MoveByVdtAccelerateByFdtOverMCountNewEnergy)
{
    IdealGaz g(1);
    park(g, {5, 5, 50});
    constexpr double dt = IdealGaz::dt, m = IdealGaz::m;
    place(g, 0, {1, 2, 3});
    g.vx[0] = 1;
    g.vy[0] = -2;
    g.vz[0] = 3;
    g.fx[0] = 0.5;
    g.fy[0] = 0.25;
    g.fz[0] = -1;
    g.fx[1] = 0.2;  // a force on a particle at rest: it accelerates but does not move yet
    g.E = 0;

    g.Verle();

    EXPECT_DOUBLE_EQ(g.x[0], 1 + 1 * dt);
    EXPECT_DOUBLE_EQ(g.y[0], 2 - 2 * dt);
    EXPECT_DOUBLE_EQ(g.z[0], 3 + 3 * dt);
    const Vec v0{1 + 0.5 / m * dt, -2 + 0.25 / m * dt, 3 - 1 / m * dt};
    EXPECT_DOUBLE_EQ(g.vx[0], v0.x);
    EXPECT_DOUBLE_EQ(g.vy[0], v0.y);
    EXPECT_DOUBLE_EQ(g.vz[0], v0.z);
    EXPECT_EQ(g.x[1], 5);
    EXPECT_DOUBLE_EQ(g.vx[1], 0.2 / m * dt);
    const double v1 = 0.2 / m * dt;
    EXPECT_DOUBLE_EQ(g.E, 0.5 * m * (v0.x * v0.x + v0.y * v0.y + v0.z * v0.z + v1 * v1));
}

// With a constant force the scheme (move, then accelerate) has a closed form after n
// steps: v_n = v_0 + a n dt and x_n = x_0 + v_0 n dt + a dt^2 n (n - 1) / 2.
TEST(Integration, ConstantForceTrajectory)
{
    IdealGaz g(1);
    park(g, {5, 5, 50});
    constexpr double dt = IdealGaz::dt, m = IdealGaz::m;
    constexpr double f = 0.003, v0 = 0.5, x0 = 2;
    constexpr int n = 400;
    g.x[0] = x0;
    g.vx[0] = v0;
    for (int step = 0; step < n; ++step) {
        g.fx[0] = f;
        g.Verle();
    }
    // Each of the n steps rounds its two additions (and the kick's two factors) to within
    // u of their magnitudes, which never exceed the final ones; the closed form adds a few.
    const double a = f / m;
    const double vn = v0 + a * n * dt, xn = x0 + v0 * n * dt + a * dt * dt * n * (n - 1) / 2;
    EXPECT_NEAR(g.vx[0], vn, (3 * n + 4) * u * vn);
    EXPECT_NEAR(g.x[0], xn, (2 * n + 6) * u * xn + n * (3 * n + 4) * u * vn * dt);
}

}  // namespace
