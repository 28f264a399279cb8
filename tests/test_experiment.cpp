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

// Kinetic theory for a box whose walls stop a particle's centre at r from each face:
// a particle with speed |v_a| on axis a hits the pair of a-walls every (l_a - 2r)/|v_a|,
// handing over 2 m |v_a| each time, so the pair of walls (area 2 A_a) feels
// m v_a^2 / ((l_a - 2r) A_a). The experiment pressure is the mean over the three axes.
double kineticTheoryPressure(const IdealGaz& g)
{
    double px = 0, py = 0, pz = 0;
    for (int i = 0; i < N; ++i) {
        px += IdealGaz::m * g.vx[i] * g.vx[i];
        py += IdealGaz::m * g.vy[i] * g.vy[i];
        pz += IdealGaz::m * g.vz[i] * g.vz[i];
    }
    return (px / ((g.lx - 2 * g.r) * g.ly * g.lz) + py / ((g.ly - 2 * g.r) * g.lx * g.lz) +
            pz / ((g.lz - 2 * g.r) * g.lx * g.ly)) /
           3;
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

// The whole experiment at fixed seeds. The force never changes a velocity and the walls
// only flip signs, so the kinetic energy is that of the initial gas in every step: all
// blocks print the same formula pressure, E (2/3) / V. The measured pressure agrees with
// kinetic theory to within the discreteness of the wall hits (a slow particle crosses
// the long z axis only a few times in a run) and the overshoot bias of order v dt / l:
// about 1% at these seeds, so 2% is the tolerance.
TEST(Experiment, ElevenLinesAndKineticTheory)
{
    for (std::uint32_t seed : {1u, 2024u, 99999u}) {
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
        EXPECT_NEAR(v[0], expectedP1, 0.02 * expectedP1) << "seed " << seed;
        // The walls made the gas press harder than the ideal-gas law with the full volume.
        EXPECT_GT(v[0], v[1]) << "seed " << seed;
        EXPECT_NEAR(v[2], v[0] - v[1], 1e-5 * v[0]) << "seed " << seed;

        // The fields agree with the printed line, and energy is conserved to rounding.
        EXPECT_NEAR(gas.sumP2, expectedP2, 1e-12 * expectedP2);
        EXPECT_NEAR(gas.E, e0, 1e-12 * e0);
    }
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
