// The cycle's promise: its fields P1, P2, sumP1 and sumP2 are the means the report defines,
// bit for bit, over the steps of a run, not only to the six digits it prints. Per step, the
// experiment pressure is the momentum the walls took, per wall area and unit time, averaged
// over the three axes (0 where no wall was met); the formula pressure is N k T / V with
// T = (2/3) E / (N k). A block's experiment pressure is its sum over the block divided by the
// block's steps, its formula pressure that sum times 0.001; each mean is the sum of the
// blocks' divided by their number. The replay below makes each of these sums in step order,
// from full steps, whose energies and wall sums free flight keeps bit for bit in a gas it
// never pushes.
#include "gas_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using fixture::Pressures;

struct Gas {
    const char* name;
    std::uint32_t seed;
    std::function<void(IdealGaz&)> setUp;
};

void PrintTo(const Gas& g, std::ostream* os) { *os << g.name; }

// The run replayed by full steps, each mean made as the report defines it; and, for the last
// block, the sum of its formula pressures, for the check that the case tells x 0.001 from
// / 1000.
struct Replay {
    Pressures p;
    double lastFormulaSum;
};

Replay replay(IdealGaz& g)
{
    const auto [lx, ly, lz, r] = fixture::box(g);
    constexpr double twoThirds = 0.6666666666666666, perStep = 0.001;
    fixture::restart(g);
    Replay out{{0, 0, 0, 0}, 0};
    for (int b = 0; b < IdealGaz::blocks; ++b) {
        double p1 = 0, p2 = 0;
        for (int n = 0; n < IdealGaz::stepsPerBlock; ++n) {
            fixture::runFullSteps(g, 1);
            const fixture::WallSums s = fixture::wallSums(g);
            const double onX = std::abs(s[1]) + std::abs(s[0]),
                         onY = std::abs(s[2]) + std::abs(s[3]),
                         onZ = std::abs(s[5]) + std::abs(s[4]);
            if (onX + onY + onZ != 0) {
                p1 += (onX / ((ly + ly) * lz) + onY / ((lx + lx) * lz) + onZ / ((lx + lx) * ly)) /
                      3 / IdealGaz::dt;
            }
            const double T = (fixture::energy(g) * twoThirds) / IdealGaz::nk;
            p2 += (T * IdealGaz::nk) / ((lx * ly) * lz);
        }
        out.lastFormulaSum = p2;
        out.p.P1 = p1 / IdealGaz::stepsPerBlock;
        out.p.P2 = p2 * perStep;
        out.p.sumP1 += out.p.P1;
        out.p.sumP2 += out.p.P2;
    }
    out.p.sumP1 = out.p.sumP1 / IdealGaz::blocks;
    out.p.sumP2 = out.p.sumP2 / IdealGaz::blocks;
    return out;
}

bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// Every particle at rest at one place, in a box of lx = 0: no pair has a direction, so no
// force acts, and the energy of every step is 0. So is the volume, and every step's formula
// pressure is 0 / 0, NaN: the report says so.
void atRestInABoxOfNoWidth(IdealGaz& g)
{
    const fixture::Box b = fixture::box(g);
    fixture::setBox(g, 0, b.ly, b.lz, b.r);
    for (int i = 0; i < fixture::N; ++i) {
        fixture::place(g, i, 0, 5, 50, 0, 0, 0);
    }
}

// Seeds 2 and 12, whose formula pressure x 0.001 and / 1000 differ in the last bit, in every
// block (and, for seed 2, in the mean); and the gas whose first energy is 0.
const Gas gases[] = {
    {"seed2", 2, [](IdealGaz&) {}},
    {"seed12", 12, [](IdealGaz&) {}},
    {"atRestInABoxOfNoWidth", 1, atRestInABoxOfNoWidth},
};

class CycleFields : public testing::TestWithParam<Gas> {};

TEST_P(CycleFields, AreTheMeansTheReportDefines)
{
    const Gas& c = GetParam();
    std::unique_ptr<IdealGaz> run = fixture::gasOf(c.seed), steps = fixture::gasOf(c.seed);
    c.setUp(*run);
    c.setUp(*steps);
    std::ostringstream report;
    const Pressures got = fixture::runCycle(*run, report);
    const Replay want = replay(*steps);
    const std::array<double, 4> a{got.P1, got.P2, got.sumP1, got.sumP2};
    const std::array<double, 4> b{want.p.P1, want.p.P2, want.p.sumP1, want.p.sumP2};
    static constexpr const char* field[4] = {"P1", "P2", "sumP1", "sumP2"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(sameBits(a[k], b[k])) << c.name << ": " << field[k] << " is " << std::hexfloat
                                          << a[k] << ", the mean " << b[k] << std::defaultfloat;
    }
    // What the case is there for: a block whose formula sum x 0.001 is not that sum / 1000, or
    // a formula pressure that is NaN, printed as such in every line.
    if (std::isnan(want.p.P2)) {
        std::istringstream lines(report.str());
        int withNan = 0;
        for (std::string line; std::getline(lines, line);) {
            withNan += line.find("P2 nan") != std::string::npos ||
                               line.find("formula P=nan") != std::string::npos
                           ? 1
                           : 0;
        }
        EXPECT_EQ(withNan, IdealGaz::blocks + 1) << report.str();
    } else {
        EXPECT_NE(want.lastFormulaSum * 0.001, want.lastFormulaSum / 1000)
            << c.name << ": the case no longer tells the two apart";
    }
}

INSTANTIATE_TEST_SUITE_P(Gases, CycleFields, testing::ValuesIn(gases),
                         [](const testing::TestParamInfo<Gas>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
