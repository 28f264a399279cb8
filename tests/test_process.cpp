// The programs as a user starts them: through the shell, with their exit status, standard
// output and standard error. Every test writes files of its own (mkstemp, or a directory of
// its own: TempDir), so tests and whole suites can run side by side.
#include "capture.h"
#include "gas/IdealGaz.h"
#include "gas/theory.h"
#include "golden.h"
#include "pair_paths.h"
#include "programs/command.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* program = IDEALGAZ_EXE;
constexpr const char* seededTool = IDEALGAZ_SEEDED_EXE;
constexpr const char* testSuite = IDEALGAZ_TESTS_EXE;
// Set when the test runs under an emulator (a cross build): the programs need it too.
constexpr const char* emulator = IDEALGAZ_EMULATOR;
// qemu-x86_64, where the build found it, to run the programs on other x86-64 CPUs.
constexpr const char* qemuX86 = IDEALGAZ_QEMU_X86_64;

#ifdef _WIN32
constexpr bool posix = false;
#else
constexpr bool posix = true;
#endif

long count(const std::string& s, char c) { return std::count(s.begin(), s.end(), c); }

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1) {
        parts.push_back(text.substr(from, at - from));
    }
    if (from < text.size()) {
        parts.push_back(text.substr(from));
    }
    return parts;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A directory of this test's own, removed with everything in it when the test ends. Making a
// directory is atomic, so a name another test took is simply tried again.
class TempDir {
public:
    explicit TempDir(const std::string& tag)
    {
        std::random_device random;
        do {
            path_ = std::filesystem::path(testing::TempDir()) /
                    ("idealgaz_" + tag + "_" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

#ifndef _WIN32

// A file of this test's own in the test directory, removed when the test ends.
class TempFile {
public:
    explicit TempFile(const std::string& tag)
    {
        const std::string pattern = testing::TempDir() + "idealgaz_" + tag + "_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            throw std::filesystem::filesystem_error(
                "mkstemp", pattern, std::error_code(errno, std::generic_category()));
        }
        close(fd);
        path_ = name.data();
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif

// Runs `exe args` through the shell with no input, under `prefix` (the build's emulator, by
// default). Standard output goes where `stdoutTo`, a shell redirection ("> /dev/full", ">&-"
// to close it), sends it; by default to a file of its own that is read back.
Outcome run(const std::string& exe, const std::string& args = "", const std::string& stdoutTo = "",
            const std::string& prefix = emulator)
{
#ifdef _WIN32
    static_cast<void>(exe), static_cast<void>(args), static_cast<void>(stdoutTo);
    static_cast<void>(prefix);
    return {};
#else
    const TempFile out("stdout"), err("stderr");
    const std::string target = stdoutTo.empty() ? "> '" + out.path() + "'" : stdoutTo;
    std::string cmd = prefix.empty() ? "" : prefix + " ";
    cmd += "'" + exe + "' " + args + " " + target + " 2> '" + err.path() + "' < /dev/null";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw)) << cmd;
    return {WEXITSTATUS(raw), slurp(out.path()), slurp(err.path())};
#endif
}

// The programs are started through a POSIX shell and their status read with the POSIX wait
// macros; elsewhere these tests are skipped.
class Process : public testing::Test {
protected:
    void SetUp() override
    {
        if (!posix) {
            GTEST_SKIP() << "needs a POSIX shell and the POSIX wait status";
        }
    }
};

TEST_F(Process, PrintsTheReportAndExitsZero)
{
    const Outcome r = run(program);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count(r.out, '\n'), 11) << r.out;
    EXPECT_EQ(r.out.rfind("P1 ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nexperiment P="), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with('\n')) << r.out;
}

// The clock seeds the gas in whole seconds: a run of the program prints, byte for byte, the
// report that the seeded tool prints for the second in which the program started. The run
// starts just after a second turns over, so that one shorter than a second (a plain build)
// leaves a single candidate; a slower build (sanitizers, an emulator) may leave two or
// three, and one of them must match.
TEST_F(Process, TheClockInSecondsIsTheSeed)
{
    const std::time_t last = std::time(nullptr);
    while (std::time(nullptr) == last) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::time_t before = std::time(nullptr);
    const Outcome clocked = run(program);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(clocked.status, 0);
    ASSERT_EQ(count(clocked.out, '\n'), 11) << clocked.out;
    for (std::time_t second = before; second <= after; ++second) {
        const Outcome seeded = run(seededTool, std::to_string(second));
        ASSERT_EQ(seeded.status, 0) << seeded.err;
        if (seeded.out == clocked.out) {
            return;
        }
    }
    FAIL() << "the report is that of no second from " << before << " to " << after << ":\n"
           << clocked.out;
}

// Output that cannot be written is a failure, the same for both programs and for everything
// they print (the report, --help, --version), however the writing fails: exit 1, and one
// line on standard error, not on the failed standard output, that names the program.
TEST_F(Process, OutputThatCannotBeWrittenIsAFailure)
{
    const bool haveFull = std::filesystem::exists("/dev/full");
    const struct {
        const char* exe;
        const char* name;
        const char* args;
    } programs[] = {{program, "idealgaz", ""},
                    {program, "idealgaz", "--help"},
                    {program, "idealgaz", "--version"},
                    {seededTool, "idealgaz_seeded", "1"},
                    {seededTool, "idealgaz_seeded", "--help"},
                    {seededTool, "idealgaz_seeded", "--version"}};
    const struct {
        const char* what;
        const char* redirect;
    } failures[] = {{"standard output on a full device", "> /dev/full"},
                    {"standard output closed", ">&-"}};
    for (const auto& p : programs) {
        for (const auto& f : failures) {
            if (!haveFull && std::string_view(f.redirect) == "> /dev/full") {
                continue;  // no such device here (macOS, say)
            }
            const Outcome r = run(p.exe, p.args, f.redirect);
            const std::string what = std::string(p.name) + " " + p.args + ", " + f.what + ": ";
            EXPECT_EQ(r.status, 1) << what << r.err;
            EXPECT_EQ(r.err.rfind(std::string(p.name) + ": ", 0), 0u) << what << r.err;
            EXPECT_NE(r.err.find("could not write"), std::string::npos) << what << r.err;
            EXPECT_EQ(count(r.err, '\n'), 1) << what << r.err;
            EXPECT_TRUE(r.err.ends_with('\n')) << what << r.err;
        }
    }
}

// The command lines of both programs. Each answers --help and --version on standard output
// with status 0. The experiment takes nothing else: any argument, a seed among them, is
// refused with a one-line usage that points to the seeded tool, status 2, and no report. The
// seeded tool takes exactly one decimal seed that fits the generator's 32 bits; anything else
// (a sign, a blank, a number that would wrap round to a small seed) is refused the same way.
TEST_F(Process, CommandLinesOfBothPrograms)
{
    enum Answer { Help, Version, Usage, Report };
    const struct {
        const char* exe;
        std::string_view name;
        const char* args;
        Answer answer;
    } cases[] = {
        {program, "idealgaz", "--help", Help},
        {program, "idealgaz", "--version", Version},
        {program, "idealgaz", "42", Usage},
        {program, "idealgaz", "''", Usage},
        {program, "idealgaz", "--seed", Usage},
        {program, "idealgaz", "--help --version", Usage},
        {seededTool, "idealgaz_seeded", "--help", Help},
        {seededTool, "idealgaz_seeded", "--version", Version},
        {seededTool, "idealgaz_seeded", "", Usage},
        {seededTool, "idealgaz_seeded", "''", Usage},
        {seededTool, "idealgaz_seeded", "-1", Usage},
        {seededTool, "idealgaz_seeded", "+5", Usage},
        {seededTool, "idealgaz_seeded", "' 5'", Usage},
        {seededTool, "idealgaz_seeded", "'5 '", Usage},
        {seededTool, "idealgaz_seeded", "4294967296", Usage},
        {seededTool, "idealgaz_seeded", "99999999999999999999", Usage},
        {seededTool, "idealgaz_seeded", "12x", Usage},
        {seededTool, "idealgaz_seeded", "0x10", Usage},
        {seededTool, "idealgaz_seeded", "1 2", Usage},
        {seededTool, "idealgaz_seeded", "--help 1", Usage},
        {seededTool, "idealgaz_seeded", "0", Report},
        {seededTool, "idealgaz_seeded", "4294967295", Report},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.exe, c.args);
        const std::string what = std::string(c.name) + " " + c.args + ":\n" + r.out + r.err;
        const std::string named = std::string(c.name) + " ";
        switch (c.answer) {
            case Help:
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_EQ(r.out.rfind("Usage: " + named, 0), 0u) << what;
                EXPECT_NE(r.out.find("--version"), std::string::npos) << what;
                EXPECT_EQ(r.err, "") << what;
                for (const auto& line : split(r.out, '\n')) {
                    EXPECT_LE(line.size(), 80u) << what << line;  // a terminal's width
                }
                break;
            case Version:
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_EQ(r.out, named + std::string(idealgazVersion) +
                                     "\npair pass: " + IdealGaz::pairPath().name + "\n")
                    << what;
                EXPECT_EQ(r.err, "") << what;
                break;
            case Usage:
                EXPECT_EQ(r.status, 2) << what;
                EXPECT_EQ(r.out, "") << what;
                EXPECT_EQ(r.err.rfind(std::string(c.name) + ": ", 0), 0u) << what;
                EXPECT_TRUE(r.err.ends_with("\nTry '" + std::string(c.name) +
                                            " --help' for more information.\n"))
                    << what;
                EXPECT_EQ(count(r.err, '\n'), 2) << what;
                if (c.name == "idealgaz") {
                    EXPECT_NE(r.err.find("idealgaz_seeded SEED"), std::string::npos) << what;
                }
                break;
            case Report:
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_EQ(r.err, "") << what;
                EXPECT_EQ(count(r.out, '\n'), 11) << what;
                break;
        }
    }
}

// What a user gets from `cmake --install`: both programs run and print the report; the
// manual pages are there, idealgaz_seeded(1) a link that resolves to the page; every
// relative link of the installed README resolves; the notice and the changelog are there.
TEST_F(Process, TheInstalledTreeIsWhatTheReadmeSays)
{
    const TempDir prefix("install");
    const Outcome install = run(IDEALGAZ_CMAKE,
                                std::string("--install '") + IDEALGAZ_BINARY_DIR + "' --prefix '" +
                                    prefix.path().string() + "'",
                                "> /dev/null", "");
    ASSERT_EQ(install.status, 0) << install.err;
    const auto bin = prefix.path() / "bin";
    const Outcome seeded = run((bin / "idealgaz_seeded").string(), "1");
    EXPECT_EQ(seeded.status, 0) << seeded.err;
    EXPECT_EQ(seeded.out, std::string(goldenReport(1)));
    const Outcome clocked = run((bin / "idealgaz").string());
    EXPECT_EQ(clocked.status, 0) << clocked.err;
    EXPECT_EQ(count(clocked.out, '\n'), 11) << clocked.out;

    const auto man = prefix.path() / "share/man/man1";
    const Outcome page = run("gzip", "-dc '" + (man / "idealgaz.1.gz").string() + "'", "", "");
    EXPECT_EQ(page.out.rfind(".TH IDEALGAZ 1", 0), 0u) << page.out.substr(0, 200) << page.err;
    std::error_code ec;
    EXPECT_EQ(std::filesystem::canonical(man / "idealgaz_seeded.1.gz", ec),
              std::filesystem::canonical(man / "idealgaz.1.gz"))
        << ec.message();

    const auto doc = prefix.path() / "share/doc/idealgaz";
    for (const char* file : {"README.md", "copyright", "changelog.gz"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(doc / file)) << file;
    }
    const std::string readme = slurp((doc / "README.md").string());
    int links = 0;
    for (std::size_t at = 0; (at = readme.find("](", at)) != std::string::npos; ++at) {
        const std::string target = readme.substr(at + 2, readme.find(')', at) - at - 2);
        if (target.find("://") == std::string::npos && !target.starts_with('#')) {
            ++links;
            EXPECT_TRUE(std::filesystem::exists(doc / target)) << "README links to " << target;
        }
    }
    EXPECT_GT(links, 0) << "the installed README links to no file (its figure)";
}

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

// --version names the path that changeforce() runs, in every build; in-process, so that it
// runs where the process tests cannot (under wine).
TEST(CommandLine, VersionNamesThePairPathTheGasRuns)
{
    std::string out;
    {
        const CaptureCout capture;
        EXPECT_EQ(command::standardOption("idealgaz", "--version", ""), 0);
        out = capture.text();
    }
    EXPECT_EQ(out, "idealgaz " + std::string(idealgazVersion) +
                       "\npair pass: " + IdealGaz::pairPath().name + "\n");
}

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
    {"Skylake-Server", "avx2-fma"},  // qemu 7.2 drops its AVX-512: AVX2 it is
};

class EmulatedCpu : public testing::TestWithParam<Cpu> {
protected:
    void SetUp() override
    {
        if (!posix) {
            GTEST_SKIP() << "needs a POSIX shell and the POSIX wait status";
        }
        if (std::string_view(qemuX86).empty()) {
            GTEST_SKIP() << "qemu-x86_64 was not found when the build was configured (Debian: "
                            "qemu-user), or this build does not run on x86-64";
        }
        if (std::string_view(IdealGaz::pairPath().name) == "native") {
            GTEST_SKIP() << "a native build runs only on CPUs like the one that built it";
        }
    }
    static std::string prefix() { return std::string(qemuX86) + " -cpu " + GetParam().model; }
};

TEST_P(EmulatedCpu, TakesItsPathAndPrintsTheSameReport)
{
    const std::string model = GetParam().model;
    const Outcome version = run(seededTool, "--version", "", prefix());
    ASSERT_EQ(version.status, 0) << model << ": " << version.err;
    EXPECT_NE(version.out.find("\npair pass: " + std::string(GetParam().path) + "\n"),
              std::string::npos)
        << model << ":\n"
        << version.out << version.err;

    const Outcome report = run(seededTool, "1", "", prefix());
    EXPECT_EQ(report.status, 0) << model << ": " << report.err;
    EXPECT_EQ(report.out, reportOf(1)) << model << ": " << report.err;

    // Every path the emulated CPU supports against the plain loop, the chooser there, and
    // steps in which the force acts, against full steps of the path the CPU gets.
    const Outcome paths = run(testSuite,
                              "--gtest_filter='Paths/FastPairPass.*:PairPaths.*:"
                              "Cases/FreeFlightSteps.*/aPair*' --gtest_brief=1",
                              "", prefix());
    EXPECT_EQ(paths.status, 0) << model << ":\n" << paths.out << paths.err;
    EXPECT_EQ(paths.out.find("[  PASSED  ] 0 tests"), std::string::npos) << paths.out;
    EXPECT_NE(paths.out.find("[  PASSED  ] "), std::string::npos) << paths.out << paths.err;
}

INSTANTIATE_TEST_SUITE_P(Cpus, EmulatedCpu, testing::ValuesIn(emulatedCpus),
                         [](const testing::TestParamInfo<Cpu>& info) {
                             return testName(info.param.model);
                         });

}  // namespace
