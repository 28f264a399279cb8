#include "alloc_counter.h"
#include "capture.h"
#include "gas/IdealGaz.h"
#include "gas/theory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <numeric>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int N = IdealGaz::N;

std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

// Splits "<l1><a><l2><b> = <c>" into a, b and c; false if the line has another shape or
// a field is not a number.
bool parseLine(const std::string& line, std::string_view l1, std::string_view l2,
               std::array<double, 3>& v)
{
    const std::string_view eq = " = ";
    if (!line.starts_with(l1)) {
        return false;
    }
    const auto p2 = line.find(l2, l1.size());
    const auto p3 = p2 == std::string::npos ? p2 : line.find(eq, p2 + l2.size());
    if (p3 == std::string::npos) {
        return false;
    }
    const std::string fields[3] = {line.substr(l1.size(), p2 - l1.size()),
                                   line.substr(p2 + l2.size(), p3 - p2 - l2.size()),
                                   line.substr(p3 + eq.size())};
    for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        v[k] = std::strtod(fields[k].c_str(), &end);
        if (fields[k].empty() || *end != '\0' || fields[k].find(' ') != std::string::npos) {
            return false;
        }
    }
    return true;
}

constexpr int blocks = IdealGaz::blocks;
using BlockValues = std::array<double, blocks>;

// Each block's experiment pressure, replayed without the class's passes. The force changes
// no velocity (gas/pairs.cpp gives its size), so the walls see every particle
// and every axis on its own: along one axis a particle is a point that moves by v dt per
// step and turns round at the first step in which it is within r of a wall while moving
// toward it, handing that wall 2 m |v|. The step is the class's own order, walls first, then
// the move, and the move is the same floating-point sum, so the replay turns each particle
// round in the same step as the run does. Only the order in which the impulses are summed
// differs, a few units in the last place. The edges and the radius come from the gas.
BlockValues replayBlockP1(const IdealGaz& g)
{
    constexpr double dt = IdealGaz::dt;
    const std::array<double, 3> edge = {g.lx, g.ly, g.lz};
    const std::array<double, 3> wallPairArea = {2 * g.ly * g.lz, 2 * g.lx * g.lz, 2 * g.lx * g.ly};
    const std::array<const double*, 3> pos = {g.x.get(), g.y.get(), g.z.get()};
    const std::array<const double*, 3> vel = {g.vx.get(), g.vy.get(), g.vz.get()};
    constexpr double perBlock = 3 * dt * IdealGaz::stepsPerBlock;  // mean of the axes, per time
    BlockValues p{};
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < N; ++i) {
            double s = pos[a][i], v = vel[a][i];
            for (int b = 0; b < blocks; ++b) {
                for (int step = 0; step < IdealGaz::stepsPerBlock; ++step) {
                    if ((s - g.r <= 0 && v < 0) || (s + g.r >= edge[a] && v > 0)) {
                        v = -v;
                        p[b] += IdealGaz::twom * std::abs(v) / (wallPairArea[a] * perBlock);
                    }
                    s += v * dt;
                }
            }
        }
    }
    return p;
}

double mean(const BlockValues& v) { return std::accumulate(v.begin(), v.end(), 0.0) / blocks; }

// A printed number carries six significant digits: it is within 5e-6 of the value,
// relative, and a few units in the last place more for what computed it.
constexpr double printed = 5e-6;

// The fields behind the printed numbers agree with their recomputation to the rounding of
// the sums that make them, each addition within u = 2^-53 of its partial sum:
//  - P1: a particle turns at most 12 times a block along an edge of 10 (at most 0.1 a step,
//    1000 steps, over 10 - 2r), twice along 100, so a block has at most 2600 reflections.
//    The replay adds them one after another; the run adds at most 100 a wall and step, the
//    six walls, then 1000 steps; 40 more for the divisions and the mean of ten blocks.
//  - E: 100 particles' energies, summed by the gas and by theory::kineticEnergy, each
//    within 100 additions and 5 roundings of a term.
//  - P2: a value from E, the same every step, summed over 1000 steps and averaged over 10
//    blocks, with a few roundings of its own.
constexpr double u = std::numeric_limits<double>::epsilon() / 2;
constexpr double impulseRounding = (2600 + 1110 + 40) * u;
constexpr double energyRounding = 2 * 105 * u;
constexpr double formulaRounding = (1000 + 10 + 10) * u + energyRounding;

// The box of the experiment, or one whose three edges differ, so that every axis's walls and
// every wall area are pinned on their own: with lx = ly a test of y against lx, or the y
// impulse divided by the x walls' area, would pass.
struct Box {
    double lx, ly, lz;
};
constexpr Box experimentBox{10, 10, 100};
constexpr Box unevenBox{10, 12, 100};

struct Case {
    std::uint32_t seed;
    Box box;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << "seed " << c.seed << ", box " << c.box.lx << " x " << c.box.ly << " x " << c.box.lz;
}

// The gas of a seed, stretched to fill the box: positions scale with the edges, so they stay
// uniform over it, and velocities are those drawn.
void fitToBox(IdealGaz& gas, Box box)
{
    for (int i = 0; i < N; ++i) {
        gas.x[i] *= box.lx / gas.lx;
        gas.y[i] *= box.ly / gas.ly;
        gas.z[i] *= box.lz / gas.lz;
    }
    gas.lx = box.lx;
    gas.ly = box.ly;
    gas.lz = box.lz;
}

std::vector<Case> runs()
{
    std::vector<Case> r;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        r.push_back({seed, experimentBox});
    }
    // Seed 119 draws a velocity component as exactly 0, which the force then moves
    // (gas/pairs.cpp): the report must still be that of the walls alone.
    r.insert(r.end(), {{119u, experimentBox}, {1700000000u, unevenBox}, {4294967295u, unevenBox}});
    return r;
}

// The whole experiment, one gas per case, so that ctest runs the gases side by side. Every
// printed number is pinned:
//  - each block's P1 against the replay of the walls, and its P2 against the ideal-gas law
//    for the initial energy, which the walls and the force never change;
//  - each printed difference against the two numbers on its line, as printed;
//  - the summary against the means of the ten block values;
//  - and the run's experiment pressure against kinetic theory for the initial speeds.
//
// Where the kinetic-theory tolerance comes from: measured over seeds 1 to 2000, the summary
// lies 0.004% below the prediction on average, with a standard deviation of 0.23% from seed
// to seed and extremes of -0.91% and +0.84%. Most of that spread is the run's finite length:
// along z a slow particle completes one round trip or none. So each seed must agree to 1%;
// the mean over seeds is pinned more tightly below.
class ExperimentRun : public testing::TestWithParam<Case> {};

TEST_P(ExperimentRun, PrintsWhatTheWallsAndKineticTheoryGive)
{
    const Case run = GetParam();
    IdealGaz gas(run.seed);
    fitToBox(gas, run.box);
    const BlockValues replayed = replayBlockP1(gas);
    const double e0 = theory::kineticEnergy(gas);
    const double expectedP2 = theory::idealGasPressure(gas);
    const double expectedP1 = theory::kineticTheoryPressure(gas);

    std::string out;
    {
        std::ostringstream report;
        gas.cycle(report);
        out = report.str();
    }
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    const auto ls = lines(out);
    ASSERT_EQ(ls.size(), 11u) << out;

    // What each line says, as printed, against its three numbers a, b and a - b.
    auto expectDifference = [](const std::array<double, 3>& v, const std::string& line) {
        const double tol = printed * (std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]));
        EXPECT_NEAR(v[2], v[0] - v[1], tol) << line;
    };
    BlockValues p1{}, p2{};
    std::array<double, 3> v{};
    for (int b = 0; b < blocks; ++b) {
        ASSERT_TRUE(parseLine(ls[b], "P1 ", " - P2 ", v)) << ls[b];
        EXPECT_NEAR(v[0], replayed[b], printed * replayed[b]) << "block " << b << ": " << ls[b];
        EXPECT_NEAR(v[1], expectedP2, printed * expectedP2) << "block " << b << ": " << ls[b];
        expectDifference(v, ls[b]);
        p1[b] = v[0];
        p2[b] = v[1];
    }
    ASSERT_TRUE(parseLine(ls[10], "experiment P=", " - formula P=", v)) << ls[10];
    EXPECT_NEAR(v[0], mean(p1), 2 * printed * v[0]) << ls[10];
    EXPECT_NEAR(v[1], mean(p2), 2 * printed * v[1]) << ls[10];
    expectDifference(v, ls[10]);

    // The fields behind the last lines, to rounding: the last block, the run means, and the
    // energy, conserved.
    EXPECT_NEAR(gas.P1, replayed[blocks - 1], impulseRounding * gas.P1);
    EXPECT_NEAR(gas.sumP1, mean(replayed), impulseRounding * gas.sumP1);
    EXPECT_NEAR(gas.sumP2, expectedP2, formulaRounding * expectedP2);
    EXPECT_NEAR(gas.E, e0, energyRounding * e0);

    // The physics: the walls made the gas press harder than the ideal-gas law with the full
    // volume says, by what kinetic theory for the box the walls leave predicts.
    EXPECT_GT(gas.sumP1, gas.sumP2);
    EXPECT_NEAR(gas.sumP1, expectedP1, 0.01 * expectedP1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ExperimentRun, testing::ValuesIn(runs()),
                         [](const testing::TestParamInfo<Case>& info) {
                             const Box b = info.param.box;
                             return "seed" + std::to_string(info.param.seed) + "_" +
                                    std::to_string(int(b.lx)) + "x" + std::to_string(int(b.ly)) +
                                    "x" + std::to_string(int(b.lz));
                         });

// Kinetic theory, over 20 seeds: their mean deviation, whose standard deviation is
// 0.23% / sqrt(20) = 0.05%, must be within 0.2%, four standard deviations. The measured
// pressure of each seed is the replay's, which the case of that seed above pins to the run's
// printed blocks and its sumP1; so the 20 runs are made once, side by side, and not again
// here. A fault in the run that moves its pressure by 1% fails those cases at the print's
// precision; a fault in the model of the walls, which run and replay would share, moves this
// mean by 1% and fails here, whichever seeds it meets.
TEST(ExperimentMean, TwentySeedsAgreeWithKineticTheoryToTwoPerMille)
{
    constexpr int seeds = 20;
    double meanDeviation = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        const IdealGaz gas(seed);
        meanDeviation +=
            (mean(replayBlockP1(gas)) / theory::kineticTheoryPressure(gas) - 1) / seeds;
    }
    EXPECT_NEAR(meanDeviation, 0, 0.002);
}

// A gas at rest with all particles at one point, far from the walls: no impulse, no
// energy, and no NaN from the coincident pairs. Every number prints as 0.
TEST(Experiment, GasAtRestReportsZeros)
{
    IdealGaz gas(1);
    for (int i = 0; i < N; ++i) {
        gas.x[i] = 5;
        gas.y[i] = 5;
        gas.z[i] = 50;
        gas.vx[i] = gas.vy[i] = gas.vz[i] = 0;
    }
    std::string out;
    {
        std::ostringstream report;
        gas.cycle(report);
        out = report.str();
    }
    std::string expected;
    for (int b = 0; b < 10; ++b) {
        expected += "P1 0 - P2 0 = 0\n";
    }
    expected += "experiment P=0 - formula P=0 = 0\n";
    EXPECT_EQ(out, expected);
}

// A stream buffer that drops everything and allocates nothing.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char* /*s*/, std::streamsize n) override { return n; }
};

TEST(Experiment, RunAllocatesNothingAfterConstruction)
{
    IdealGaz gas(5);
    NullBuffer sink;
    std::ostream out(&sink);
    alloc_counter::start();
    gas.cycle(out);
    const long during = alloc_counter::stop().allocations;
    EXPECT_EQ(during, 0);

    // The counter does see allocations.
    alloc_counter::start();
    void* probe = ::operator new(sizeof(double));
    const long seen = alloc_counter::stop().allocations;
    ::operator delete(probe);
    EXPECT_EQ(seen, 1);
}

}  // namespace
