// The figure's tools (doc/figure/): the theory program and the script that gathers the
// figure's data from the reports.
#include "capture.h"
#include "gas/IdealGaz.h"
#include "gas/theory.h"
#include "process_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using process::Outcome;
using process::Process;
using process::run;
using process::seededTool;
using process::slurp;
using process::split;
using process::TempDir;

// The figure's tools. idealgaz_theory gives, for each seed of a range, the ideal-gas and
// kinetic-theory pressures of gas/theory.h, to nine digits, and ends at the top of the
// seed range too; data.sh puts each run's printed summary and the theory tool's two
// predictions in their columns, and the block lines of its chosen seed in theirs.
TEST_F(Process, TheFigureIsDrawnFromTheReportsAndTheTheory)
{
    if (std::string_view(IDEALGAZ_THEORY_EXE).empty()) {
        GTEST_SKIP() << "the figure's tools are not built here (a cross build)";
    }
    auto predicted = [](std::uint32_t seed) {
        const IdealGaz gas(seed);
        char line[128];
        std::snprintf(line, sizeof line, "%u %.9g %.9g", seed, theory::idealGasPressure(gas),
                      theory::kineticTheoryPressure(gas));
        return std::string(line);
    };
    const struct {
        const char* args;
        std::vector<std::uint32_t> seeds;
    } ranges[] = {{"0 0", {0}}, {"4294967294 4294967295", {4294967294u, 4294967295u}}};
    for (const auto& r : ranges) {
        const Outcome out = run(IDEALGAZ_THEORY_EXE, r.args);
        EXPECT_EQ(out.status, 0) << r.args << ": " << out.err;
        std::string expected;
        for (const auto seed : r.seeds) {
            expected += predicted(seed) + "\n";
        }
        EXPECT_EQ(out.out, expected) << r.args;
    }

    // Predictions that cannot be written are a failure, said as the programs say it.
    const struct {
        const char* redirect;
        const char* reason;
    } failures[] = {{"> /dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
    for (const auto& f : failures) {
        if (std::string_view(f.redirect) == "> /dev/full" &&
            !std::filesystem::exists("/dev/full")) {
            continue;
        }
        const Outcome full = run(IDEALGAZ_THEORY_EXE, "0 0", f.redirect);
        EXPECT_EQ(full.status, 1) << f.redirect;
        EXPECT_EQ(full.err, std::string("idealgaz_theory: could not write the predictions to "
                                        "standard output: ") +
                                f.reason + "\n")
            << f.redirect;
    }

    const TempDir dir("figure");
    const Outcome data =
        run("sh", std::string("'") + IDEALGAZ_DATA_SH + "' '" + seededTool + "' '" +
                      IDEALGAZ_THEORY_EXE + "' 3 2 '" + dir.path().string() + "'");
    ASSERT_EQ(data.status, 0) << data.err;
    const auto rows = split(slurp((dir.path() / "runs.dat").string()), '\n');
    ASSERT_EQ(rows.size(), 3u);
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        // seed, measured experiment and formula pressures as printed, ideal gas, kinetic theory
        const auto row = split(rows[seed - 1], ' ');
        const auto theoryRow = split(predicted(seed), ' ');
        const auto summary = split(split(reportOf(seed), '\n')[10], ' ');
        ASSERT_EQ(row.size(), 5u) << rows[seed - 1];
        EXPECT_EQ(row[0], std::to_string(seed));
        EXPECT_EQ("P=" + row[1], summary[1]) << rows[seed - 1];
        EXPECT_EQ("P=" + row[2], summary[4]) << rows[seed - 1];
        EXPECT_EQ(row[3], theoryRow[1]) << rows[seed - 1];
        EXPECT_EQ(row[4], theoryRow[2]) << rows[seed - 1];
    }
    const auto blocks = split(slurp((dir.path() / "blocks.dat").string()), '\n');
    const auto report = split(reportOf(2), '\n');
    ASSERT_EQ(blocks.size(), 10u);
    for (std::size_t b = 0; b < 10; ++b) {
        const auto line = split(report[b], ' ');  // P1 <a> - P2 <b> = <c>
        EXPECT_EQ(blocks[b], std::to_string(b + 1) + " " + line[1] + " " + line[4]);
    }
    const auto one = split(predicted(2), ' ');
    EXPECT_EQ(slurp((dir.path() / "one.gp").string()),
              "seed = 2; ideal = " + one[1] + "; kinetic = " + one[2] + "\n");
}

}  // namespace
