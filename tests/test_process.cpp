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
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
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

// "YYYY-MM-DD", as the manual page's header dates it.
bool isDate(std::string_view s)
{
    const auto digits = [s](std::size_t from, std::size_t n) {
        return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                           s.begin() + static_cast<std::ptrdiff_t>(from + n),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    return s.size() == 10 && digits(0, 4) && s[4] == '-' && digits(5, 2) && s[7] == '-' &&
           digits(8, 2);
}

// "MAJOR.MINOR.PATCH", each a run of digits.
bool isVersion(std::string_view s)
{
    int dots = 0;
    bool digitBefore = false;
    for (const char c : s) {
        if (c == '.' && digitBefore) {
            ++dots;
            digitBefore = false;
        } else if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else {
            return false;
        }
    }
    return dots == 2 && digitBefore;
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
// line on standard error, not on the failed standard output, that names the program, what it
// could not write and the system's reason.
TEST_F(Process, OutputThatCannotBeWrittenIsAFailure)
{
    const bool haveFull = std::filesystem::exists("/dev/full");
    const struct {
        const char* exe;
        const char* name;
        const char* args;
        const char* what;
    } programs[] = {{program, "idealgaz", "", "report"},
                    {program, "idealgaz", "--help", "help"},
                    {program, "idealgaz", "--version", "version"},
                    {seededTool, "idealgaz_seeded", "1", "report"},
                    {seededTool, "idealgaz_seeded", "--help", "help"},
                    {seededTool, "idealgaz_seeded", "--version", "version"}};
    const struct {
        const char* what;
        const char* redirect;
        const char* reason;  // as the C library words ENOSPC and EBADF
    } failures[] = {{"standard output on a full device", "> /dev/full", "No space left on device"},
                    {"standard output closed", ">&-", "Bad file descriptor"}};
    for (const auto& p : programs) {
        for (const auto& f : failures) {
            if (!haveFull && std::string_view(f.redirect) == "> /dev/full") {
                continue;  // no such device here (macOS, say)
            }
            const Outcome r = run(p.exe, p.args, f.redirect);
            const std::string what = std::string(p.name) + " " + p.args + ", " + f.what + ": ";
            EXPECT_EQ(r.status, 1) << what << r.err;
            EXPECT_EQ(r.err, std::string(p.name) + ": could not write the " + p.what +
                                 " to standard output: " + f.reason + "\n")
                << what;
        }
    }
}

// A report line reaches standard output when its block ends, not with the last: a slow run
// (under an emulator, say) shows its progress, and an interrupted one leaves the blocks it
// ran. Seen through a pipe of one page, filled beforehand but for the room of the first line:
// a program that writes each line as its block ends puts the first line in and waits there
// for the reader, with the pipe full; one that writes the report at the end has nothing that
// fits (a write of up to a page goes into a pipe whole or not at all), and the pipe stays as
// it was. Nothing here depends on how fast either side runs.
TEST_F(Process, EachLineIsWrittenWhenItsBlockEnds)
{
#if defined(F_SETPIPE_SZ) && defined(FIONREAD)
    const std::string report(goldenReport(1));
    const std::string first = report.substr(0, report.find('\n') + 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, static_cast<int>(report.size())) << std::strerror(errno);
    const std::string filler(static_cast<std::size_t>(capacity) - first.size(), '#');
    ASSERT_EQ(write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));

    const std::string cmd =
        (std::string_view(emulator).empty() ? "" : std::string(emulator) + " ") + "'" + seededTool +
        "' 1";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string shell = "/bin/sh", dashC = "-c", command = cmd;
    char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    // The first line in, and the pipe full: within a minute, however slow the machine.
    int queued = 0;
    for (int tries = 0; tries < 12000; ++tries) {
        ASSERT_EQ(ioctl(fds[0], FIONREAD, &queued), 0);
        if (queued == capacity) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(queued, capacity) << "the first line was not written on its own";

    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        all.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
    EXPECT_EQ(all, filler + report);
#else
    GTEST_SKIP() << "needs a pipe whose size can be set (Linux)";
#endif
}

// The help texts, as a user reads them: kept here, apart from the programs, so that a change
// to either text is a change the suite sees.
constexpr std::string_view programHelp =
    R"(Usage: idealgaz [--help | --version]

Runs one fixed numerical experiment on a model gas: 100 charged particles in a
closed 10 x 10 x 100 box with reflecting walls, for 10000 steps in 10 blocks of
1000. Prints, for each block, the pressure measured from the momentum the
particles hand to the walls (P1) and the ideal-gas pressure at the temperature
of their kinetic energy (P2), and their difference; then the means over the ten
blocks. The initial gas is random, seeded from the clock in whole seconds;
idealgaz_seeded SEED prints the report of any second again.

Options:
  --help     print this help and exit
  --version  print the version, and the pair pass this CPU runs, and exit

Exit status: 0 when the report was written, 1 when it could not be, 2 for any
argument but these options.
)";

constexpr std::string_view seededHelp =
    R"(Usage: idealgaz_seeded SEED
       idealgaz_seeded --help | --version

Prints the report of the idealgaz experiment that the clock would have started
in second SEED: seconds since 1970 (as date +%s prints them), a whole number
from 0 to 4294967295 in decimal digits. The same seed prints the same report
on every build (on Windows with CRLF line ends).

Options:
  --help     print this help and exit
  --version  print the version, and the pair pass this CPU runs, and exit

Exit status: 0 when the report was written, 1 when it could not be, 2 for
anything but one seed or one of these options.
)";

// The command lines of both programs, read as GNU's getopt_long reads them: --help and
// --version, or any prefix of them ("--vers"), answered on standard output with status 0,
// the first of them deciding wherever it stands ("--help extra", "1 --help"); "--" ends the
// options; a short option ("-h"), an unknown long one, or an argument given to either option
// is refused with a usage error. Past the options the experiment takes no operand (a seed
// among them is refused with a pointer to the seeded tool); the seeded tool takes exactly one
// decimal seed that fits the generator's 32 bits, and refuses anything else (a sign, a
// blank, a number that would wrap round to a small seed). A usage error is status 2, two lines
// on standard error, nothing on standard output.
TEST_F(Process, CommandLinesOfBothPrograms)
{
    const auto version = [](std::string_view name) {
        return std::string(name) + " " + std::string(idealgazVersion) +
               "\npair pass: " + IdealGaz::pairPath().name + "\n";
    };
    const auto usage = [](std::string_view name, std::string_view problem) {
        return std::string(name) + ": " + std::string(problem) + "\nTry '" + std::string(name) +
               " --help' for more information.\n";
    };
    const auto toSeeded = [&usage](std::string_view operand) {
        return usage("idealgaz", "unexpected argument '" + std::string(operand) +
                                     "' (the run of a chosen second: idealgaz_seeded SEED)");
    };
    const auto notSeed = [&usage](std::string_view operand) {
        return usage("idealgaz_seeded", "not a seed: '" + std::string(operand) +
                                            "' (a whole number from 0 to 4294967295)");
    };
    const std::string help = std::string(programHelp), seeded = std::string(seededHelp);
    const std::string clockRun = "a report of the clock";  // checked for its shape below
    const struct {
        const char* exe;
        std::string_view name;
        const char* args;
        int status;
        std::string out, err;
    } cases[] = {
        {program, "idealgaz", "--help", 0, help, ""},
        {program, "idealgaz", "--version", 0, version("idealgaz"), ""},
        {program, "idealgaz", "--he", 0, help, ""},
        {program, "idealgaz", "--vers", 0, version("idealgaz"), ""},
        {program, "idealgaz", "--v", 0, version("idealgaz"), ""},
        {program, "idealgaz", "--help extra", 0, help, ""},
        {program, "idealgaz", "extra --help", 0, help, ""},
        {program, "idealgaz", "--help --version", 0, help, ""},
        {program, "idealgaz", "--version --help", 0, version("idealgaz"), ""},
        {program, "idealgaz", "--", 0, clockRun, ""},
        {program, "idealgaz", "-- --help", 2, "", toSeeded("--help")},
        {program, "idealgaz", "-h", 2, "", usage("idealgaz", "invalid option -- 'h'")},
        {program, "idealgaz", "-vh", 2, "", usage("idealgaz", "invalid option -- 'v'")},
        {program, "idealgaz", "--help=x", 2, "",
         usage("idealgaz", "option '--help' doesn't allow an argument")},
        {program, "idealgaz", "--vers=", 2, "",
         usage("idealgaz", "option '--version' doesn't allow an argument")},
        {program, "idealgaz", "--seed", 2, "", usage("idealgaz", "unrecognized option '--seed'")},
        {program, "idealgaz", "--helpx", 2, "", usage("idealgaz", "unrecognized option '--helpx'")},
        {program, "idealgaz", "--=x", 2, "", usage("idealgaz", "unrecognized option '--=x'")},
        {program, "idealgaz", "-h --help", 2, "", usage("idealgaz", "invalid option -- 'h'")},
        {program, "idealgaz", "42", 2, "", toSeeded("42")},
        {program, "idealgaz", "''", 2, "", toSeeded("")},
        {program, "idealgaz", "-", 2, "", toSeeded("-")},
        {program, "idealgaz", "1 2", 2, "", toSeeded("1")},
        {seededTool, "idealgaz_seeded", "--help", 0, seeded, ""},
        {seededTool, "idealgaz_seeded", "--version", 0, version("idealgaz_seeded"), ""},
        {seededTool, "idealgaz_seeded", "--he", 0, seeded, ""},
        {seededTool, "idealgaz_seeded", "--vers", 0, version("idealgaz_seeded"), ""},
        {seededTool, "idealgaz_seeded", "--v", 0, version("idealgaz_seeded"), ""},
        {seededTool, "idealgaz_seeded", "--help extra", 0, seeded, ""},
        {seededTool, "idealgaz_seeded", "--help 1", 0, seeded, ""},
        {seededTool, "idealgaz_seeded", "1 --help", 0, seeded, ""},
        {seededTool, "idealgaz_seeded", "--help --version", 0, seeded, ""},
        {seededTool, "idealgaz_seeded", "--version --help", 0, version("idealgaz_seeded"), ""},
        {seededTool, "idealgaz_seeded", "--", 2, "", usage("idealgaz_seeded", "missing SEED")},
        {seededTool, "idealgaz_seeded", "-- --help", 2, "", notSeed("--help")},
        {seededTool, "idealgaz_seeded", "-h", 2, "",
         usage("idealgaz_seeded", "invalid option -- 'h'")},
        {seededTool, "idealgaz_seeded", "--help=x", 2, "",
         usage("idealgaz_seeded", "option '--help' doesn't allow an argument")},
        {seededTool, "idealgaz_seeded", "--seed", 2, "",
         usage("idealgaz_seeded", "unrecognized option '--seed'")},
        {seededTool, "idealgaz_seeded", "--seed=1", 2, "",
         usage("idealgaz_seeded", "unrecognized option '--seed=1'")},
        {seededTool, "idealgaz_seeded", "", 2, "", usage("idealgaz_seeded", "missing SEED")},
        {seededTool, "idealgaz_seeded", "''", 2, "", notSeed("")},
        {seededTool, "idealgaz_seeded", "-", 2, "", notSeed("-")},
        {seededTool, "idealgaz_seeded", "-1", 2, "",
         usage("idealgaz_seeded", "invalid option -- '1'")},
        {seededTool, "idealgaz_seeded", "+5", 2, "", notSeed("+5")},
        {seededTool, "idealgaz_seeded", "' 5'", 2, "", notSeed(" 5")},
        {seededTool, "idealgaz_seeded", "'5 '", 2, "", notSeed("5 ")},
        {seededTool, "idealgaz_seeded", "4294967296", 2, "", notSeed("4294967296")},
        {seededTool, "idealgaz_seeded", "99999999999999999999", 2, "",
         notSeed("99999999999999999999")},
        {seededTool, "idealgaz_seeded", "12x", 2, "", notSeed("12x")},
        {seededTool, "idealgaz_seeded", "0x10", 2, "", notSeed("0x10")},
        {seededTool, "idealgaz_seeded", "1 2", 2, "",
         usage("idealgaz_seeded", "unexpected argument '2'")},
        {seededTool, "idealgaz_seeded", "-- -1", 2, "", notSeed("-1")},
        {seededTool, "idealgaz_seeded", "0", 0, reportOf(0), ""},
        {seededTool, "idealgaz_seeded", "4294967295", 0, std::string(goldenReport(4294967295u)),
         ""},
        {seededTool, "idealgaz_seeded", "-- 1", 0, std::string(goldenReport(1)), ""},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.exe, c.args);
        const std::string what = std::string(c.name) + " " + c.args;
        EXPECT_EQ(r.status, c.status) << what << ":\n" << r.out << r.err;
        EXPECT_EQ(r.err, c.err) << what;
        if (c.out == clockRun) {
            EXPECT_EQ(count(r.out, '\n'), 11) << what << ":\n" << r.out;
            EXPECT_EQ(r.out.rfind("P1 ", 0), 0u) << what << ":\n" << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << what;
        }
    }
}

// The help texts fit a terminal of 80 columns.
TEST(CommandLine, TheHelpTextsFitATerminal)
{
    for (const std::string_view text : {programHelp, seededHelp}) {
        for (const auto& line : split(std::string(text), '\n')) {
            EXPECT_LE(line.size(), 80u) << line;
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

    // The manual page as built: its source with the version and the sources' date in its
    // header, and nothing else changed.
    const auto man = prefix.path() / "share/man/man1";
    const Outcome page = run("gzip", "-dc '" + (man / "idealgaz.1.gz").string() + "'", "", "");
    EXPECT_EQ(page.status, 0) << page.err;
    const std::string source(manualPage());
    const std::string header = page.out.substr(0, page.out.find('\n'));
    const std::string opening = R"(.TH IDEALGAZ 1 ")";
    const std::string closing =
        R"(" "idealgaz )" + std::string(idealgazVersion) + R"(" "User Commands")";
    ASSERT_EQ(header.size(), opening.size() + 10 + closing.size()) << header;
    EXPECT_EQ(header.substr(0, opening.size()), opening) << header;
    EXPECT_TRUE(isDate(header.substr(opening.size(), 10))) << header;
    EXPECT_EQ(header.substr(opening.size() + 10), closing) << header;
    EXPECT_TRUE(isVersion(idealgazVersion)) << idealgazVersion;
    EXPECT_EQ(page.out.substr(page.out.find('\n')), source.substr(source.find('\n')));
    std::error_code ec;
    EXPECT_EQ(std::filesystem::canonical(man / "idealgaz_seeded.1.gz", ec),
              std::filesystem::canonical(man / "idealgaz.1.gz"))
        << ec.message();

    const auto doc = prefix.path() / "share/doc/idealgaz";
    for (const char* file : {"README.md", "copyright", "changelog.gz"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(doc / file)) << file;
    }
    // The installed README: the parts of README.md between their markers, one after the
    // other, under a title with the version, its figure beside it, then the word on the
    // programs.
    const std::string readme = slurp((doc / "README.md").string());
    const std::string top = slurp(IDEALGAZ_SOURCE_DIR "/README.md");
    const std::string begin = "<!-- installed -->\n", end = "<!-- /installed -->";
    std::string part;
    for (std::size_t from = 0; (from = top.find(begin, from)) != std::string::npos;) {
        from += begin.size();
        const std::size_t to = top.find(end, from);
        ASSERT_NE(to, std::string::npos) << "an installed part without its end";
        part += top.substr(from, to - from);
        from = to;
    }
    ASSERT_FALSE(part.empty());
    for (std::size_t at; (at = part.find("](doc/pressure.svg)")) != std::string::npos;) {
        part.replace(at, 19, "](pressure.svg)");
    }
    std::string expected = slurp(IDEALGAZ_SOURCE_DIR "/doc/README.installed.md.in");
    expected.replace(expected.find("@PROJECT_VERSION@"), 17, idealgazVersion);
    expected.replace(expected.find("@installed_text@"), 16, part);
    EXPECT_EQ(readme, expected);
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

// --version names the path that changeforce() runs, in every build; in-process, so that it
// runs where the process tests cannot (under wine).
TEST(CommandLine, VersionNamesThePairPathTheGasRuns)
{
    std::ostringstream version;
    const char* const args[] = {"--version"};
    std::vector<std::string_view> operands;
    EXPECT_EQ(command::options("idealgaz", args, "", operands, version), 0);
    EXPECT_TRUE(operands.empty());
    EXPECT_EQ(version.str(), "idealgaz " + std::string(idealgazVersion) +
                                 "\npair pass: " + IdealGaz::pairPath().name + "\n");
}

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

// Two tests that are not run unless asked for (GoogleTest runs no DISABLED_ test by default):
// the inner run of a probe that makes an inner run fail as a real fault would, beside skips.
TEST(DISABLED_InnerRunProbe, Skips) { GTEST_SKIP() << "skipped, as on a CPU without the path"; }
TEST(DISABLED_InnerRunProbe, Fails) { ADD_FAILURE() << "failed, as a fault in a path fails"; }

// Set in the environment, this adds the probe above to the inner runs of EmulatedCpu.
constexpr const char* probeInnerFailure = "IDEALGAZ_PROBE_INNER_FAILURE";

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

// Set in the builds that users get: these must run on every x86-64 CPU, so the emulated CPUs
// test them even where the build is, by mistake, a native one.
#ifdef IDEALGAZ_REQUIRE_PORTABLE_BUILD
constexpr bool portableRequired = true;
#else
constexpr bool portableRequired = false;
#endif

// Why the emulated-CPU tests cannot run here, or nothing.
const char* noEmulatedCpus()
{
    if (!posix) {
        return "needs a POSIX shell and the POSIX wait status";
    }
    if (std::string_view(qemuX86).empty()) {
        return "qemu-x86_64 was not found when the build was configured (Debian: qemu-user), or "
               "this build does not run on x86-64";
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
    std::string args =
        "--gtest_filter='Paths/FastPairPass.*:PairPaths.*:Cases/FreeFlightSteps.*/aPair*";
    if (std::getenv(probeInnerFailure) != nullptr) {
        args += ":DISABLED_InnerRunProbe.*' --gtest_also_run_disabled_tests";
    } else {
        args += "'";
    }
    const Outcome paths = run(testSuite, args + " --gtest_brief=1", "", prefix());
    EXPECT_EQ(paths.status, 0) << model << ":\n" << shown(paths.out) << shown(paths.err);
    EXPECT_EQ(paths.out.find("[  PASSED  ] 0 tests"), std::string::npos) << shown(paths.out);
    EXPECT_NE(paths.out.find("[  PASSED  ] "), std::string::npos)
        << shown(paths.out) << shown(paths.err);
}

// A failed inner run is a failed test for ctest, never a skipped one, though the inner run
// skips tests of its own (the avx512 paths, on most CPUs). ctest runs here one emulated-CPU
// test, as the suite's own test list defines it, with the probe in its inner run.
TEST(EmulatedCpus, AFailedInnerRunIsAFailedTest)
{
    if (const char* why = noEmulatedCpus()) {
        GTEST_SKIP() << why;
    }
    const TempDir dir("harness");
    std::ofstream(dir.path() / "CTestTestfile.cmake")
        << "include(\"" IDEALGAZ_BINARY_DIR "/tests/CTestTestfile.cmake\")\n";
    const std::string name = "Cpus/EmulatedCpu.TakesItsPathAndPrintsTheSameReport/qemu64";
    const Outcome r =
        run(IDEALGAZ_CTEST,
            "--test-dir '" + dir.path().string() + "' --output-on-failure -R '^" + name + " '", "",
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
