#include "alloc_counter.h"
#include "gas/IdealGaz.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int N = IdealGaz::N;

// Sends std::cout into a string for the life of the object.
class CaptureCout {
public:
    CaptureCout() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
    ~CaptureCout() { std::cout.rdbuf(old_); }
    CaptureCout(const CaptureCout&) = delete;
    CaptureCout& operator=(const CaptureCout&) = delete;
    std::string text() const { return buf_.str(); }

private:
    std::ostringstream buf_;
    std::streambuf* old_;
};

std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

// Kinetic theory for this box, as its walls see it. A particle moving along axis a with
// speed |v_a| turns round at the first step in which its centre is within r of a wall while
// it moves toward it: on average half a step's flight, |v_a| dt / 2, past the contact plane,
// a distance it covers out and back. So between two turns it runs l_a - 2r + |v_a| dt, not
// l_a - 2r, and each turn hands 2 m |v_a| to the pair of a-walls (area 2 A_a): a pressure
// m v_a^2 / ((l_a - 2r + |v_a| dt) A_a). The experiment pressure is the mean of the axes.
double kineticTheoryPressure(const IdealGaz& g)
{
    const double dt = IdealGaz::dt;
    double px = 0, py = 0, pz = 0;
    for (int i = 0; i < N; ++i) {
        const double ux = std::abs(g.vx[i]), uy = std::abs(g.vy[i]), uz = std::abs(g.vz[i]);
        px += IdealGaz::m * ux * ux / (g.lx - 2 * g.r + ux * dt);
        py += IdealGaz::m * uy * uy / (g.ly - 2 * g.r + uy * dt);
        pz += IdealGaz::m * uz * uz / (g.lz - 2 * g.r + uz * dt);
    }
    return (px / (g.ly * g.lz) + py / (g.lx * g.lz) + pz / (g.lx * g.ly)) / 3;
}

double kineticEnergy(const IdealGaz& g)
{
    double e = 0;
    for (int i = 0; i < N; ++i) {
        e += 0.5 * IdealGaz::m * (g.vx[i] * g.vx[i] + g.vy[i] * g.vy[i] + g.vz[i] * g.vz[i]);
    }
    return e;
}

// Splits "<l1><a><l2><b> = <c>" into a, b and c; false if the line has another shape or
// a field is not a whole number.
bool parseLine(const std::string& line, std::string_view l1, std::string_view l2,
               std::array<double, 3>& v)
{
    const std::string_view eq = " = ";
    if (line.rfind(l1, 0) != 0) {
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

// The whole experiment at fixed seeds. The force never changes a velocity's magnitude and
// the walls only flip signs, so the kinetic energy is that of the initial gas in every step:
// all blocks print the same formula pressure, E (2/3) / V, and the summary's experiment
// pressure can be set against kinetic theory for the initial speeds.
//
// Where the pressure tolerances come from: measured over 150 seeds, the summary lies 0.02%
// below kineticTheoryPressure on average, with a standard deviation of 0.22% from seed to
// seed and extremes of -0.65% and +0.54%. Most of that spread is the run's finite length:
// along z a slow particle completes one round trip or none. So each seed must agree to 1%,
// and the mean over the 20 seeds, whose standard deviation is 0.22% / sqrt(20) = 0.05%, to
// 0.2%: four standard deviations. A fault that moves the measured pressure by 1%, in either
// direction, moves that mean by 1% and fails, whichever seeds it meets.
TEST(Experiment, ElevenLinesAndKineticTheory)
{
    constexpr int seeds = 20;
    double meanDeviation = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        IdealGaz gas(seed);
        const double expectedP1 = kineticTheoryPressure(gas);
        const double e0 = kineticEnergy(gas);
        const double expectedP2 = e0 * 2 / 3 / (gas.lx * gas.ly * gas.lz);

        std::string out;
        {
            CaptureCout capture;
            gas.cycle();
            out = capture.text();
        }
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        const auto ls = lines(out);
        ASSERT_EQ(ls.size(), 11u) << out;

        std::array<double, 3> v{};
        std::string firstP2;
        for (int b = 0; b < 10; ++b) {
            ASSERT_TRUE(parseLine(ls[b], "P1 ", " - P2 ", v)) << ls[b];
            const std::string p2 = ls[b].substr(ls[b].find(" - P2 "));
            if (b == 0) {
                firstP2 = p2.substr(0, p2.find(" = "));
            }
            EXPECT_EQ(p2.substr(0, p2.find(" = ")), firstP2) << "block " << b << ": energy drifted";
        }
        ASSERT_TRUE(parseLine(ls[10], "experiment P=", " - formula P=", v)) << ls[10];
        // Printed values carry six digits: 5e-6 relative at most, hence 1e-5.
        EXPECT_NEAR(v[1], expectedP2, 1e-5 * expectedP2) << "seed " << seed;
        EXPECT_NEAR(v[0], expectedP1, 0.01 * expectedP1) << "seed " << seed;
        // The walls made the gas press harder than the ideal-gas law with the full volume.
        EXPECT_GT(v[0], v[1]) << "seed " << seed;
        EXPECT_NEAR(v[2], v[0] - v[1], 1e-5 * v[0]) << "seed " << seed;

        // The fields agree with the printed line, and energy is conserved to rounding.
        EXPECT_NEAR(gas.sumP1, v[0], 1e-5 * v[0]) << "seed " << seed;
        EXPECT_NEAR(gas.sumP2, expectedP2, 1e-12 * expectedP2);
        EXPECT_NEAR(gas.E, e0, 1e-12 * e0);
        meanDeviation += (gas.sumP1 / expectedP1 - 1) / seeds;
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
        CaptureCout capture;
        gas.cycle();
        out = capture.text();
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
    std::streambuf* old = std::cout.rdbuf(&sink);
    alloc_counter::start();
    gas.cycle();
    const long during = alloc_counter::stop().allocations;
    std::cout.rdbuf(old);
    EXPECT_EQ(during, 0);

    // The counter does see allocations.
    alloc_counter::start();
    void* probe = ::operator new(sizeof(double));
    const long seen = alloc_counter::stop().allocations;
    ::operator delete(probe);
    EXPECT_EQ(seen, 1);
}

}  // namespace
