// The path each x86-64 CPU gets, proved on CPUs that qemu-x86_64 emulates: the seeded tool
// and the pair-path tests run there, through the real CPUID; and the ctest harness that runs
// them, which must count a failure there as a failure.
#include "capture.h"
#include "gas/IdealGaz.h"
#include "pair_paths.h"
#include "process_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using process::Outcome;
using process::posix;
using process::run;
using process::seededTool;
using process::split;
using process::TempDir;
using process::testSuite;

// qemu-x86_64 where configuring found it, and whether the emulated-CPU tests are built to
// run at all: on an x86-64 host, for it, without sanitizers.
constexpr const char* configuredQemu = IDEALGAZ_QEMU_X86_64;
#ifdef IDEALGAZ_EMULATED_CPUS
constexpr bool emulatedCpusBuilt = true;
#else
constexpr bool emulatedCpusBuilt = false;
#endif

// The output of a run of the test program, to show in a failure message. GoogleTest marks a
// skipped test "[  SKIPPED ]", and ctest counts as skipped every test whose output holds that
// mark: the inner run's own marks, shown as they are, would turn this test's failure into a
// skip.
constexpr std::string_view skipMark = "[  SKIPPED ]";
std::string shown(std::string text)
{
    for (std::size_t at; (at = text.find(skipMark)) != std::string::npos;) {
        text.replace(at, skipMark.size(), "[  skipped ]");
    }
    return text;
}

// Set in the environment, this adds the probe below to the inner runs of EmulatedCpu.
constexpr const char* probeInnerFailure = "IDEALGAZ_PROBE_INNER_FAILURE";

// The probe: two tests that make an inner run fail as a real fault would, beside a skip.
// They exist only in a process whose environment asks for them, so the suite's own list of
// tests (and ctest's) never holds them.
class ProbeSkips : public testing::Test {
    void TestBody() override { GTEST_SKIP() << "skipped, as on a CPU without the path"; }
};
class ProbeFails : public testing::Test {
    void TestBody() override { ADD_FAILURE() << "failed, as a fault in a path fails"; }
};
// GoogleTest owns and deletes the tests its factories make.
const bool probeRegistered = [] {
    if (std::getenv(probeInnerFailure) == nullptr) {
        return false;
    }
    testing::RegisterTest("InnerRunProbe", "Skips", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new ProbeSkips; });
    testing::RegisterTest("InnerRunProbe", "Fails", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new ProbeFails; });
    return true;
}();

// The path each x86-64 CPU gets, proved on emulated CPUs: a chooser that asks the CPU the
// wrong question passes every test on the build machine, but not here. On each CPU the
// seeded tool must name its path, print the report this process prints, and the pair-path
// tests must pass there.
struct Cpu {
    const char* model;  // qemu's name for it
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* path;  // the pair path it must get
};

void PrintTo(const Cpu& cpu, std::ostream* os) { *os << cpu.model; }

#if defined(__clang__)
constexpr const char* zen1Path = "avx2-fma";  // clang++ builds no 128-bit entry
#else
constexpr const char* zen1Path = "avx2-fma-128";
#endif

const Cpu emulatedCpus[] = {
    {"qemu64", "default"},           // baseline x86-64, no AVX
    {"SandyBridge", "default"},      // AVX, but neither AVX2 nor FMA
    {"Opteron_G5", "default"},       // AMD Piledriver: AVX and FMA, but no AVX2
    {"Haswell", "avx2-fma"},         // AVX2 and FMA
    {"EPYC", zen1Path},              // AMD Zen 1, which splits 256-bit operations
    {"EPYC-Rome", "avx2-fma"},       // AMD Zen 2, which does not
    {"Skylake-Server", "avx2-fma"},  // qemu (7.2, 10.0, 11.1) drops its AVX-512: AVX2 it is
};

// Set in the builds that users get: these must run on every x86-64 CPU, so the emulated CPUs
// test them even where the build is, by mistake, a native one.
#ifdef IDEALGAZ_REQUIRE_PORTABLE_BUILD
constexpr bool portableRequired = true;
#else
constexpr bool portableRequired = false;
#endif

// qemu-x86_64 as it is now: the one found when the build was configured, if it is still
// there, or else the first on PATH; empty where there is none. Looked up as each test runs,
// so that installing or removing qemu-user after configuring turns the tests on or off.
std::string qemuX86()
{
#ifdef _WIN32
    return "";
#else
    const auto runnable = [](const std::string& path) {
        return !path.empty() && access(path.c_str(), X_OK) == 0;
    };
    if (runnable(configuredQemu)) {
        return configuredQemu;
    }
    const char* const path = std::getenv("PATH");
    for (const std::string& dir : split(path != nullptr ? path : "", ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/qemu-x86_64";
        if (runnable(candidate)) {
            return candidate;
        }
    }
    return "";
#endif
}

// Why the emulated-CPU tests cannot run here, or nothing.
const char* noEmulatedCpus()
{
    if (!posix) {
        return "needs a POSIX shell and the POSIX wait status";
    }
    if (!emulatedCpusBuilt) {
        return "the programs do not run on x86-64 here (a cross build), or run under "
               "sanitizers, whose shadow memory qemu cannot map";
    }
    if (qemuX86().empty()) {
        return "qemu-x86_64 is not installed (Debian: apt-get install qemu-user)";
    }
    if (std::string_view(IdealGaz::pairPath().name) == "native" && !portableRequired) {
        return "a native build runs only on CPUs like the one that built it";
    }
    return nullptr;
}

class EmulatedCpu : public testing::TestWithParam<Cpu> {
protected:
    void SetUp() override
    {
        if (const char* why = noEmulatedCpus()) {
            GTEST_SKIP() << why;
        }
    }
    static std::string prefix() { return qemuX86() + " -cpu " + GetParam().model; }
};

// The pair-path tests as the emulated CPU runs them, with the probe's tests alone where the
// probe asks for them: what ctest must then see is the inner run's failure, and the work of a
// real run would only delay it.
Outcome innerRun(const std::string& prefix)
{
    // Every path the emulated CPU supports against the plain loop, the chooser there, the
    // windows of every margin path, and steps in which the force acts on many particles at
    // once, against full steps of the path the CPU gets: 16 slow particles pushed in every
    // step (the most one step pushes), and a close pair beside 14 slow ones. These run the
    // pass for some particles and the move on every lane of each vector width in their first
    // steps; 200 steps of each keep an emulated CPU's share of the suite to seconds.
    const std::string filter =
        probeRegistered ? "InnerRunProbe.*"
                        : "Paths/FastPairPass.*:PairPaths.*:PairCalendar.EveryMarginPath*:"
                          "Cases/FreeFlightSteps.*/asManySlowAsCanBePushed:"
                          "Cases/FreeFlightSteps.*/aClosePairAtThePushLimit";
    return run(testSuite, "--gtest_filter='" + filter + "' --gtest_brief=1", "", prefix);
}

TEST_P(EmulatedCpu, TakesItsPathAndPrintsTheSameReport)
{
    const std::string model = GetParam().model;
    if (!probeRegistered) {
        const Outcome version = run(seededTool, "--version", "", prefix());
        ASSERT_EQ(version.status, 0) << model << ": " << version.err;
        EXPECT_NE(version.out.find("\npair pass: " + std::string(GetParam().path) + "\n"),
                  std::string::npos)
            << model << ":\n"
            << version.out << version.err;

        // Seed 1, and seed 119, whose particle 75 the force pushes every step: all move then.
        for (const std::uint32_t seed : {1U, 119U}) {
            const Outcome report = run(seededTool, std::to_string(seed), "", prefix());
            EXPECT_EQ(report.status, 0) << model << ": " << report.err;
            EXPECT_EQ(report.out, reportOf(seed))
                << model << ", seed " << seed << ": " << report.err;
        }
    }

    const Outcome paths = innerRun(prefix());
    EXPECT_EQ(paths.status, 0) << model << ":\n" << shown(paths.out) << shown(paths.err);
    EXPECT_EQ(paths.out.find("[  PASSED  ] 0 tests"), std::string::npos) << shown(paths.out);
    EXPECT_NE(paths.out.find("[  PASSED  ] "), std::string::npos)
        << shown(paths.out) << shown(paths.err);
}

// A failed inner run is a failed test for ctest, never a skipped one, though the inner run
// skips tests of its own (the avx512 paths, on most CPUs). ctest runs here one emulated-CPU
// test, as the suite's own test list defines it, with the probe in its inner run. The test is
// found by its command, which runs that one GoogleTest test, and run by its number: how a
// CMake version names the tests it discovers does not matter.
TEST(EmulatedCpus, CtestCountsAnInnerRunsFaultAsAFailure)
{
    if (const char* why = noEmulatedCpus()) {
        GTEST_SKIP() << why;
    }
    const TempDir dir("harness");
    std::ofstream(dir.path() / "CTestTestfile.cmake")
        << "include(\"" IDEALGAZ_BINARY_DIR "/tests/CTestTestfile.cmake\")\n";
    const std::string testDir = "--test-dir '" + dir.path().string() + "'";
    const Outcome list = run(IDEALGAZ_CTEST, testDir + " -N -V", "", "");
    ASSERT_EQ(list.status, 0) << list.err;
    // "NUMBER: Test command: .../idealgaz_tests "--gtest_filter=NAME" ..."
    const std::string filter =
        "--gtest_filter=Cpus/EmulatedCpu.TakesItsPathAndPrintsTheSameReport/qemu64";
    std::string number;
    for (const std::string& line : split(list.out, '\n')) {
        const auto colon = line.find(": Test command: ");
        const auto at = line.find(filter);
        const char after = at == std::string::npos || at + filter.size() == line.size()
                               ? ' '
                               : line[at + filter.size()];
        if (colon != std::string::npos && at != std::string::npos &&
            (after == '"' || after == ' ')) {
            ASSERT_TRUE(number.empty()) << "two tests run " << filter << ":\n" << list.out;
            number = line.substr(0, colon);
        }
    }
    ASSERT_FALSE(number.empty()) << "no test runs " << filter << ":\n" << list.out;
    const Outcome r =
        run(IDEALGAZ_CTEST, testDir + " --output-on-failure -I " + number + "," + number, "",
            std::string("env ") + probeInnerFailure + "=1");
    EXPECT_NE(r.status, 0) << shown(r.out) << shown(r.err);
    EXPECT_NE(r.out.find("0% tests passed, 1 tests failed out of 1"), std::string::npos)
        << shown(r.out) << shown(r.err);
    EXPECT_NE(r.out.find("failed, as a fault in a path fails"), std::string::npos) << shown(r.out);
}

INSTANTIATE_TEST_SUITE_P(Cpus, EmulatedCpu, testing::ValuesIn(emulatedCpus),
                         [](const testing::TestParamInfo<Cpu>& info) {
                             return testName(info.param.model);
                         });

}  // namespace
