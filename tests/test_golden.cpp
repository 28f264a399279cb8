// What users see, pinned: the reports of a few seeds, byte for byte, against the committed
// files of tests/golden/ (its README says how to remake them, and that a change to them is a
// change to what users see), and the manual page's example against them.
#include "capture.h"
#include "gas/IdealGaz.h"
#include "gas/theory.h"
#include "golden.h"
#include "pair_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

namespace {

class GoldenReports : public testing::TestWithParam<GoldenReport> {};

TEST_P(GoldenReports, TheReportIsTheCommittedOne)
{
    EXPECT_EQ(reportOf(GetParam().seed), GetParam().report) << "seed " << GetParam().seed;
}

INSTANTIATE_TEST_SUITE_P(Seeds, GoldenReports, testing::ValuesIn(goldenReports()),
                         [](const testing::TestParamInfo<GoldenReport>& info) {
                             return "seed" + std::to_string(info.param.seed);
                         });

std::string_view lineOf(std::string_view text, int n)
{
    for (; n > 0; --n) {
        text.remove_prefix(text.find('\n') + 1);
    }
    return text.substr(0, text.find('\n'));
}

// An example in a document: the line that starts `command`, then the first two lines of
// seed 1's report, a line `ellipsis` and the summary.
void expectSeedOneExample(std::string_view page, const std::string& command,
                          std::string_view ellipsis)
{
    ASSERT_NE(page.find(command + "\n"), std::string::npos) << command;
    const std::string_view example = page.substr(page.find(command + "\n"));
    const std::string_view seed1 = goldenReport(1);
    ASSERT_FALSE(seed1.empty());
    EXPECT_EQ(lineOf(example, 1), lineOf(seed1, 0));
    EXPECT_EQ(lineOf(example, 2), lineOf(seed1, 1));
    EXPECT_EQ(lineOf(example, 3), ellipsis);
    EXPECT_EQ(lineOf(example, 4), lineOf(seed1, 10));
}

// The manual page shows the first two lines and the summary of `idealgaz_seeded 1`, with
// roff's "\-" for each minus sign.
TEST(GoldenReports, TheManualPageShowsTheReportOfSeedOne)
{
    std::string page;
    const std::string_view roff = manualPage();
    for (std::size_t at = 0; at < roff.size(); ++at) {
        if (roff.substr(at, 2) != "\\-") {
            page += roff[at];
        }
    }
    expectSeedOneExample(page, "$ idealgaz_seeded 1", "\\&...");
}

// So does the README's first screen, in a block of its own.
TEST(GoldenReports, TheReadmeShowsTheReportOfSeedOne)
{
    const std::string_view page = readmeSource();
    const std::string command = "$ build/release/idealgaz_seeded 1";
    ASSERT_NE(page.find("```\n" + command + "\n"), std::string::npos) << command;
    expectSeedOneExample(page, command, "...");
    EXPECT_EQ(lineOf(page.substr(page.find(command)), 5), "```")
        << "the example ends after the summary";
}

// Seed 119 draws particle 75's vz as exactly 0, the one kind of component the force can move
// (gas/pairs.cpp says why, and how often). The golden report of seed 119 above shows that
// no printed digit changes; here, on every pair path this CPU supports, the component leaves
// 0 at the first step and ends the run between 1e-43 and 1e-36, while every other component
// keeps its magnitude and the kinetic energy stays exactly what it was.
class ZeroComponent : public testing::TestWithParam<std::size_t> {};

TEST_P(ZeroComponent, TheForceMovesItAndNothingElse)
{
    const IdealGaz::PairPath& path = IdealGaz::pairPaths()[GetParam()];
    if (!path.supported()) {
        GTEST_SKIP() << "this CPU cannot run the " << path.name << " path";
    }
    constexpr int i = 75;
    IdealGaz gas(119);
    ASSERT_EQ(gas.vz[i], 0.0);
    const double e0 = theory::kineticEnergy(gas);
    IdealGaz free(119);  // the same gas, flown without a force
    for (int t = 0; t < IdealGaz::blocks * IdealGaz::stepsPerBlock; ++t) {
        path.pass(gas);
        gas.changespeedwall();
        gas.Verle();
        for (int j = 0; j < IdealGaz::N; ++j) {
            free.fx[j] = free.fy[j] = free.fz[j] = 0;
        }
        free.changespeedwall();
        free.Verle();
        if (t == 0) {
            EXPECT_NE(gas.vz[i], 0.0) << path.name << ": the force did not reach the component";
        }
    }
    EXPECT_GE(std::abs(gas.vz[i]), 1e-43) << path.name;
    EXPECT_LE(std::abs(gas.vz[i]), 1e-36) << path.name;
    for (int j = 0; j < IdealGaz::N; ++j) {
        EXPECT_EQ(std::abs(gas.vx[j]), std::abs(free.vx[j])) << path.name << " particle " << j;
        EXPECT_EQ(std::abs(gas.vy[j]), std::abs(free.vy[j])) << path.name << " particle " << j;
        if (j != i) {
            EXPECT_EQ(std::abs(gas.vz[j]), std::abs(free.vz[j])) << path.name << " particle " << j;
        }
    }
    EXPECT_EQ(theory::kineticEnergy(gas), e0) << path.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, ZeroComponent, everyPairPath(), pairPathName);

}  // namespace
