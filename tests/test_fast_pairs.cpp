#include "gas/IdealGaz.h"
#include "gas/theory.h"
#include "pair_paths.h"
#include "tests/reference/plain_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int N = IdealGaz::N;

void setAll(IdealGaz::Field& f, double v)
{
    for (int i = 0; i < N; ++i) {
        f[i] = v;
    }
}

// The sum of the magnitudes kq2 / d^2 that make up the force on particle i.
double forceScale(const IdealGaz& gas, int i)
{
    double scale = 0;
    for (int j = 0; j < N; ++j) {
        const double dx = gas.x[i] - gas.x[j], dy = gas.y[i] - gas.y[j], dz = gas.z[i] - gas.z[j];
        const double d2 = dx * dx + dy * dy + dz * dz;
        scale += d2 > 0 ? IdealGaz::kq2 / d2 : 0;
    }
    return scale;
}

// The vectorised pass computes kq2 / (d2 sqrt(d2)) where the plain loop computes
// kq2 (1/sqrt(d2))^3, sums each particle's pair forces in another order than the plain loop
// over i < j, and may fuse multiply-adds, so the two agree to rounding: a few units in the
// last place of the sum of the magnitudes kq2 / d^2 that make up the force.
void expectSameForces(const IdealGaz::PairPath& path, IdealGaz& gas, const char* what)
{
    path.pass(gas);
    const std::vector<double> fx(gas.fx.get(), gas.fx.get() + N);
    const std::vector<double> fy(gas.fy.get(), gas.fy.get() + N);
    const std::vector<double> fz(gas.fz.get(), gas.fz.get() + N);
    plainchangeforce(gas);

    constexpr double eps = std::numeric_limits<double>::epsilon();
    for (int i = 0; i < N; ++i) {
        const double scale = forceScale(gas, i);
        const double tol = 8 * eps * scale;
        EXPECT_TRUE(std::isfinite(fx[i]) && std::isfinite(fy[i]) && std::isfinite(fz[i]))
            << what << " particle " << i;
        EXPECT_NEAR(fx[i], gas.fx[i], tol) << what << " particle " << i;
        EXPECT_NEAR(fy[i], gas.fy[i], tol) << what << " particle " << i;
        EXPECT_NEAR(fz[i], gas.fz[i], tol) << what << " particle " << i;
    }
}

// Every path the pass is built for, against the plain loop, on every CPU that can run it.
class FastPairPass : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        if (!path().supported()) {
            GTEST_SKIP() << "this CPU cannot run the " << path().name << " path";
        }
    }
    static const IdealGaz::PairPath& path() { return IdealGaz::pairPaths()[GetParam()]; }
};

TEST_P(FastPairPass, AgreesWithThePlainLoop)
{
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        IdealGaz gas(seed);
        expectSameForces(path(), gas, "random gas");
    }

    // Particles on the faces, edges and corners of the box, two coincident pairs (one on a
    // corner, where every coordinate is 0), particles outside the box, and a pair 1e-9
    // apart, far closer than any floor that keeps a coincident pair finite may reach.
    IdealGaz gas(4);
    const double faces[][3] = {{0, 0, 0},   {0, 0, 0},    {10, 10, 100}, {10, 10, 100},
                               {0, 5, 50},  {10, 5, 50},  {5, 0, 50},    {5, 10, 50},
                               {5, 5, 0},   {5, 5, 100},  {0, 10, 0},    {10, 0, 100},
                               {-3, 5, 50}, {5, 12, 120}, {3, 3, 30},    {3 + 1e-9, 3, 30}};
    for (std::size_t p = 0; p < std::size(faces); ++p) {
        gas.x[p * 6] = faces[p][0];  // spread over the index range
        gas.y[p * 6] = faces[p][1];
        gas.z[p * 6] = faces[p][2];
    }
    expectSameForces(path(), gas, "faces and coincident pairs");

    // Pairs far closer still: 1e-50 and 1e-100 apart (d2 = 1e-100 and 1e-200), where the
    // force is 1e100 and 1e200 times that of unit distance, and one at exactly 0. The floor
    // that keeps a coincident pair finite must leave every one of them its exact force.
    IdealGaz close(5);
    const double pairs[][2][3] = {
        {{0, 5, 50}, {1e-50, 5, 50}}, {{5, 0, 50}, {5, 1e-100, 50}}, {{5, 5, 0}, {5, 5, 0}}};
    for (std::size_t p = 0; p < std::size(pairs); ++p) {
        for (std::size_t q = 0; q < 2; ++q) {
            const std::size_t i = 10 * p + 37 * q;  // apart in the index range, and in the rows
            close.x[i] = pairs[p][q][0];
            close.y[i] = pairs[p][q][1];
            close.z[i] = pairs[p][q][2];
        }
    }
    expectSameForces(path(), close, "pairs 1e-50, 1e-100 and 0 apart");
}

// Every pass starts from nothing: run again and again on one gas, as the particles move and
// after some are moved by hand, each pass must give the plain loop's forces. Whatever one
// pass left in its working space (partner forces, positions, a row of kq2 / d^3) would show
// from the second pass on.
TEST_P(FastPairPass, StartsCleanEveryPass)
{
    IdealGaz gas(7);
    expectSameForces(path(), gas, "first pass");
    expectSameForces(path(), gas, "second pass, same positions");
    for (int step = 0; step < 3; ++step) {
        gas.changespeedwall();
        gas.Verle();
        expectSameForces(path(), gas, "after a step");
    }
    for (int i = 0; i < N; i += 3) {
        gas.x[i] = 10 - gas.x[i];
        gas.z[i] = 0.5 * gas.z[i];
    }
    expectSameForces(path(), gas, "after particles were moved by hand");
}

// The force on a few particles alone, from all their partners, as a step computes it when
// the proof leaves only them: the same forces as the whole pass, to rounding, with the
// coincident and close pairs of the fixtures above among them.
TEST_P(FastPairPass, SomeParticlesAloneGetTheWholePassForces)
{
    IdealGaz gas(4);
    gas.x[13] = gas.x[12];
    gas.y[13] = gas.y[12];
    gas.z[13] = gas.z[12];  // coincident
    gas.x[41] = 0;          // by the low x wall, where doubles are fine enough to be 1e-50 apart
    gas.x[40] = 1e-50;
    gas.y[40] = gas.y[41];
    gas.z[40] = gas.z[41];
    path().pass(gas);
    const std::vector<double> fx(gas.fx.get(), gas.fx.get() + N);
    const std::vector<double> fy(gas.fy.get(), gas.fy.get() + N);
    const std::vector<double> fz(gas.fz.get(), gas.fz.get() + N);
    setAll(gas.fx, 0.0);
    const int some[] = {0, 12, 13, 40, 41, 75, 99};
    path().some(gas, std::span<const int>(some));
    constexpr double eps = std::numeric_limits<double>::epsilon();
    for (const int i : some) {
        const double scale = forceScale(gas, i);
        EXPECT_NEAR(gas.fx[i], fx[i], 8 * eps * scale) << "particle " << i;
        EXPECT_NEAR(gas.fy[i], fy[i], 8 * eps * scale) << "particle " << i;
        EXPECT_NEAR(gas.fz[i], fz[i], 8 * eps * scale) << "particle " << i;
    }
    EXPECT_EQ(gas.fx[1], 0.0);  // and nobody else's
}

INSTANTIATE_TEST_SUITE_P(Paths, FastPairPass, everyPairPath(), pairPathName);

// The plain loop's force on one particle alone, which ZeroComponent below follows, is the
// whole loop's on that particle bit for bit: on the gas it follows, and on one with a
// coincident pair (no direction, so no force, in both) and a pair 1e-50 apart, whose term is
// 1e100 times that of unit distance and so decides the sum.
TEST(PlainLoopOnOneParticle, IsTheWholeLoopsForceOnIt)
{
    IdealGaz drawn(119), close(4);
    close.x[13] = close.x[12];
    close.y[13] = close.y[12];
    close.z[13] = close.z[12];
    close.x[40] = 1e-50;  // by the low x wall, where doubles are that fine
    close.x[41] = 0;
    close.y[40] = close.y[41];
    close.z[40] = close.z[41];
    for (IdealGaz* const gas : {&drawn, &close}) {
        plainchangeforce(*gas);
        for (int i = 0; i < N; ++i) {
            EXPECT_EQ(plainforceon(*gas, i),
                      (std::array<double, 3>{gas->fx[i], gas->fy[i], gas->fz[i]}))
                << (gas == &drawn ? "seed 119" : "close pairs") << ", particle " << i;
        }
    }
}

// Seed 119 draws particle 75's vz as exactly 0, the one kind of component the force can move
// (gas/pairs.cpp says why, and how often; the golden report of seed 119 shows that no printed
// digit changes). Flown with the pass of each path this CPU supports, that component takes
// every step's kick fz dt / m from 0, so it ends the run at the sum of the kicks, which the
// plain loop computes here from the same positions (for particle 75 alone); every other component
// keeps its magnitude, and the kinetic energy stays exactly what it was.
//
// The tolerance: each step's fz of the path is the plain loop's to 8 eps times the sum of the
// magnitudes kq2 / d^2 (as above), and a kick is fz times two rounded factors; the run and
// this sum each add 10000 kicks, every addition rounded by at most 2^-53 of the partial
// sum. A relative 1e-13 or so, where a kick without dt, or without 1/m, is 100 times off.
class ZeroComponent : public testing::TestWithParam<std::size_t> {};

TEST_P(ZeroComponent, MovesByItsKicksAlone)
{
    const IdealGaz::PairPath& path = IdealGaz::pairPaths()[GetParam()];
    if (!path.supported()) {
        GTEST_SKIP() << "this CPU cannot run the " << path.name << " path";
    }
    constexpr int i = 75;
    constexpr double dt = IdealGaz::dt, m = IdealGaz::m;
    constexpr double eps = std::numeric_limits<double>::epsilon(), u = eps / 2;
    IdealGaz gas(119);
    ASSERT_EQ(gas.vz[i], 0.0);
    // Clear of the z walls, which a component this small never reaches: no reflection turns
    // the sum.
    ASSERT_GT(gas.z[i], gas.r);
    ASSERT_LT(gas.z[i], gas.lz - gas.r);
    const double e0 = theory::kineticEnergy(gas);
    IdealGaz free(119);  // the same gas, flown without a force
    // The plain loop's force on particle i alone is its whole pass's, bit for bit.
    IdealGaz reference(119);
    plainchangeforce(reference);
    ASSERT_EQ(plainforceon(gas, i),
              (std::array<double, 3>{reference.fx[i], reference.fy[i], reference.fz[i]}));
    double kicks = 0, tol = 0, largest = 0;
    for (int t = 0; t < IdealGaz::blocks * IdealGaz::stepsPerBlock; ++t) {
        const double fz = plainforceon(gas, i)[2];
        const double kick = fz * dt / m;
        kicks += kick;
        largest = std::max(largest, std::abs(kicks));
        tol += (8 * eps * forceScale(gas, i) + 4 * u * std::abs(fz)) * dt / m;

        path.pass(gas);
        gas.changespeedwall();
        gas.Verle();
        setAll(free.fx, 0.0);
        setAll(free.fy, 0.0);
        setAll(free.fz, 0.0);
        free.changespeedwall();
        free.Verle();
        if (t == 0) {
            ASSERT_NE(gas.vz[i], 0.0) << path.name << ": the force did not reach the component";
        }
    }
    tol += 2 * IdealGaz::blocks * IdealGaz::stepsPerBlock * u * largest;
    ASSERT_NE(kicks, 0.0);
    EXPECT_NEAR(gas.vz[i], kicks, tol) << path.name << ": the kicks sum to " << kicks;
    for (int j = 0; j < N; ++j) {
        EXPECT_EQ(std::abs(gas.vx[j]), std::abs(free.vx[j]))
            << path.name << ": vx of particle " << j;
        EXPECT_EQ(std::abs(gas.vy[j]), std::abs(free.vy[j]))
            << path.name << ": vy of particle " << j;
        if (j != i) {
            EXPECT_EQ(std::abs(gas.vz[j]), std::abs(free.vz[j]))
                << path.name << ": vz of particle " << j;
        }
    }
    EXPECT_EQ(theory::kineticEnergy(gas), e0) << path.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, ZeroComponent, everyPairPath(), pairPathName);
}  // namespace
