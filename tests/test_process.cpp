// The programs as a user starts them: through the shell, with their exit status, standard
// output and standard error. Every test writes files of its own (mkstemp), so tests and
// whole suites can run side by side.
#include "capture.h"
#include "gas/IdealGaz.h"
#include "programs/command.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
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

struct Outcome {
    int status = -1;
    std::string out, err;
};

#ifndef _WIN32
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
                EXPECT_EQ(r.err.rfind("usage: " + named, 0), 0u) << what;
                EXPECT_EQ(count(r.err, '\n'), 1) << what;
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
    const char* path;   // the pair path it must get
};

void PrintTo(const Cpu& cpu, std::ostream* os) { *os << cpu.model; }

#if defined(__clang__)
constexpr const char* zen1Path = "avx2-fma";  // clang++ builds no 128-bit entry
#else
constexpr const char* zen1Path = "avx2-fma-128";
#endif

const Cpu emulatedCpus[] = {
    {"qemu64", "default"},           // baseline x86-64, no AVX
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

    // Every path the emulated CPU supports against the plain loop, and the chooser there.
    const Outcome paths =
        run(testSuite, "--gtest_filter='Paths/FastPairPass.*:PairPaths.*' --gtest_brief=1", "",
            prefix());
    EXPECT_EQ(paths.status, 0) << model << ":\n" << paths.out << paths.err;
    EXPECT_EQ(paths.out.find("[  PASSED  ] 0 tests"), std::string::npos) << paths.out;
    EXPECT_NE(paths.out.find("[  PASSED  ] "), std::string::npos) << paths.out << paths.err;
}

INSTANTIATE_TEST_SUITE_P(Cpus, EmulatedCpu, testing::ValuesIn(emulatedCpus),
                         [](const testing::TestParamInfo<Cpu>& info) {
                             std::string name = info.param.model;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
