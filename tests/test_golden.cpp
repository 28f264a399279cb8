// What users see, pinned: the reports of a few seeds, byte for byte, against the committed
// files of tests/golden/ (its README says how to remake them, and that a change to them is a
// change to what users see), and the manual page's example against them.
#include "capture.h"
#include "gas/IdealGaz.h"
#include "golden.h"

#include <gtest/gtest.h>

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

}  // namespace
