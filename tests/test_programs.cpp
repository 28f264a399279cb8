// The two programs (programs/): their report, their command lines and their exit statuses,
// as a user starts them, and what they share (programs/command.h), in-process.
#include "capture.h"
#include "gas/IdealGaz.h"
#include "golden.h"
#include "process_run.h"
#include "programs/command.h"
#include "version.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using process::count;
using process::emulator;
using process::Outcome;
using process::Process;
using process::program;
using process::run;
using process::seededTool;
using process::split;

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
        const Outcome replayed = run(seededTool, std::to_string(second));
        ASSERT_EQ(replayed.status, 0) << replayed.err;
        if (replayed.out == clocked.out) {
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
TEST_F(Process, ExitsOneWithTheReasonWhenOutputCannotBeWritten)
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
other option, or any operand.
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
// the first of them deciding wherever it stands ("--help extra", "1 --help"); the first "--"
// ends the options, and any later "--" is an operand; a short option ("-h"), an unknown long
// one, or an argument given to either option is refused with a usage error. Past the
// options the experiment takes no operand (a seed among them is refused with a pointer to
// the seeded tool); the seeded tool takes exactly one decimal seed that fits the
// generator's 32 bits, and refuses anything else (a sign, a blank, a number that would wrap
// round to a small seed). A usage error is status 2, two lines on standard error, nothing on
// standard output. One row a test, so that each shows on its own.
enum class Tool { experiment, seeded };
enum class Out { nothing, help, version, clockReport, seedReport };

struct CommandLine {
    Tool tool;
    const char* args;  // as the shell reads them
    int status;
    Out out;
    std::uint32_t seed;   // of Out::seedReport
    std::string problem;  // of a usage error; empty where standard error stays empty
};

std::string_view nameOf(Tool tool)
{
    return tool == Tool::experiment ? "idealgaz" : "idealgaz_seeded";
}

void PrintTo(const CommandLine& c, std::ostream* os) { *os << nameOf(c.tool) << ' ' << c.args; }

CommandLine answers(Tool tool, const char* args, Out out) { return {tool, args, 0, out, 0, ""}; }
CommandLine refuses(Tool tool, const char* args, std::string problem)
{
    return {tool, args, command::usageError, Out::nothing, 0, std::move(problem)};
}
CommandLine runs(const char* args, std::uint32_t seed)
{
    return {Tool::seeded, args, 0, Out::seedReport, seed, ""};
}
// The experiment's refusal of an operand, and the seeded tool's of what is no seed.
std::string toSeeded(std::string_view operand)
{
    return "unexpected argument '" + std::string(operand) +
           "' (the run of a chosen second: idealgaz_seeded SEED)";
}
std::string notSeed(std::string_view operand)
{
    return "not a seed: '" + std::string(operand) + "' (a whole number from 0 to 4294967295)";
}

constexpr Tool experiment = Tool::experiment, seeded = Tool::seeded;

const CommandLine commandLines[] = {
    answers(experiment, "--help", Out::help),
    answers(experiment, "--version", Out::version),
    answers(experiment, "--he", Out::help),
    answers(experiment, "--vers", Out::version),
    answers(experiment, "--v", Out::version),
    answers(experiment, "--help extra", Out::help),
    answers(experiment, "extra --help", Out::help),
    answers(experiment, "--help --version", Out::help),
    answers(experiment, "--version --help", Out::version),
    answers(experiment, "--", Out::clockReport),
    refuses(experiment, "-- --", toSeeded("--")),
    refuses(experiment, "-- -- --", toSeeded("--")),
    refuses(experiment, "-- --help", toSeeded("--help")),
    refuses(experiment, "-h", "invalid option -- 'h'"),
    refuses(experiment, "-vh", "invalid option -- 'v'"),
    refuses(experiment, "--help=x", "option '--help' doesn't allow an argument"),
    refuses(experiment, "--vers=", "option '--version' doesn't allow an argument"),
    refuses(experiment, "--seed", "unrecognized option '--seed'"),
    refuses(experiment, "--helpx", "unrecognized option '--helpx'"),
    refuses(experiment, "--=x", "unrecognized option '--=x'"),
    refuses(experiment, "-h --help", "invalid option -- 'h'"),
    refuses(experiment, "42", toSeeded("42")),
    refuses(experiment, "''", toSeeded("")),
    refuses(experiment, "-", toSeeded("-")),
    refuses(experiment, "1 2", toSeeded("1")),
    answers(seeded, "--help", Out::help),
    answers(seeded, "--version", Out::version),
    answers(seeded, "--he", Out::help),
    answers(seeded, "--vers", Out::version),
    answers(seeded, "--v", Out::version),
    answers(seeded, "--help extra", Out::help),
    answers(seeded, "--help 1", Out::help),
    answers(seeded, "1 --help", Out::help),
    answers(seeded, "--help --version", Out::help),
    answers(seeded, "--version --help", Out::version),
    refuses(seeded, "--", "missing SEED"),
    refuses(seeded, "-- --", notSeed("--")),
    refuses(seeded, "-- -- 1", "unexpected argument '1'"),
    refuses(seeded, "-- --help", notSeed("--help")),
    refuses(seeded, "-h", "invalid option -- 'h'"),
    refuses(seeded, "--help=x", "option '--help' doesn't allow an argument"),
    refuses(seeded, "--seed", "unrecognized option '--seed'"),
    refuses(seeded, "--seed=1", "unrecognized option '--seed=1'"),
    refuses(seeded, "", "missing SEED"),
    refuses(seeded, "''", notSeed("")),
    refuses(seeded, "-", notSeed("-")),
    refuses(seeded, "-1", "invalid option -- '1'"),
    refuses(seeded, "+5", notSeed("+5")),
    refuses(seeded, "' 5'", notSeed(" 5")),
    refuses(seeded, "'5 '", notSeed("5 ")),
    refuses(seeded, "4294967296", notSeed("4294967296")),
    refuses(seeded, "99999999999999999999", notSeed("99999999999999999999")),
    refuses(seeded, "12x", notSeed("12x")),
    refuses(seeded, "0x10", notSeed("0x10")),
    refuses(seeded, "1 2", "unexpected argument '2'"),
    refuses(seeded, "-- -1", notSeed("-1")),
    runs("0", 0),
    runs("4294967295", 4294967295u),
    runs("-- 1", 1),
};

class CommandLines : public process::ProcessWith<CommandLine> {};

TEST_P(CommandLines, AreReadAsGnuToolsReadThem)
{
    const CommandLine& c = GetParam();
    const std::string name(nameOf(c.tool));
    const Outcome r = run(c.tool == experiment ? program : seededTool, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.problem.empty() ? ""
                                       : name + ": " + c.problem + "\nTry '" + name +
                                             " --help' for more information.\n");
    switch (c.out) {
        case Out::nothing:
            EXPECT_EQ(r.out, "");
            break;
        case Out::help:
            EXPECT_EQ(r.out, c.tool == experiment ? programHelp : seededHelp);
            break;
        case Out::version:
            EXPECT_EQ(r.out, name + " " + std::string(idealgazVersion) +
                                 "\npair pass: " + IdealGaz::pairPath().name + "\n");
            break;
        case Out::clockReport:  // which second's, TheClockInSecondsIsTheSeed pins
            EXPECT_EQ(count(r.out, '\n'), 11) << r.out;
            EXPECT_EQ(r.out.rfind("P1 ", 0), 0u) << r.out;
            break;
        case Out::seedReport: {
            const std::string_view golden = goldenReport(c.seed);
            EXPECT_EQ(r.out, golden.empty() ? reportOf(c.seed) : std::string(golden));
            break;
        }
    }
}

// A test name from the command line: the program, the row's number (so that every name is
// one of its own), then the arguments, letters and digits kept, each blank '_', and a
// letter for each other character: D for '-', E for '=', P for '+', Q for the rest.
std::string testName(const testing::TestParamInfo<CommandLine>& info)
{
    std::string name(info.param.tool == experiment ? "idealgaz" : "seeded");
    name += '_';
    name += std::to_string(info.index);
    name += '_';
    for (const char c : std::string_view(info.param.args)) {
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        name.push_back(keep       ? c
                       : c == ' ' ? '_'
                       : c == '-' ? 'D'
                       : c == '=' ? 'E'
                       : c == '+' ? 'P'
                                  : 'Q');
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Both, CommandLines, testing::ValuesIn(commandLines), testName);

// The help texts fit a terminal of 80 columns.
TEST(CommandLine, TheHelpTextsFitATerminal)
{
    for (const std::string_view text : {programHelp, seededHelp}) {
        for (const auto& line : split(std::string(text), '\n')) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

// --version names the path that changeforce() runs, in every build; in-process, so that it
// runs where the process tests cannot (under wine).
TEST(CommandLine, VersionNamesThePairPathTheGasRuns)
{
    std::ostringstream version;
    const char* const args[] = {"--version"};
    std::vector<std::string_view> operands;
    std::ostringstream err;
    EXPECT_EQ(command::options("idealgaz", args, "", operands, version, err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(operands.empty());
    EXPECT_EQ(version.str(), "idealgaz " + std::string(idealgazVersion) +
                                 "\npair pass: " + IdealGaz::pairPath().name + "\n");
}

// A refused command line is said on the error stream the caller gives, and nothing on the
// output stream: in-process, so that a usage error written to the process's own standard
// error instead fails here.
TEST(CommandLine, AUsageErrorGoesToTheCallersErrorStream)
{
    for (const char* option : {"--frob", "-x", "--help=yes"}) {
        std::ostringstream out, err;
        const char* const args[] = {option};
        std::vector<std::string_view> operands;
        EXPECT_EQ(command::options("idealgaz", args, "help text\n", operands, out, err),
                  command::usageError)
            << option;
        EXPECT_EQ(out.str(), "") << option;
        EXPECT_NE(err.str().find("Try 'idealgaz --help' for more information.\n"),
                  std::string::npos)
            << option << ": " << err.str();
    }
}

// A stream buffer that takes nothing: every write to it fails, with errno untouched, as a
// stream of a library's own may fail.
class RefusingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type /*c*/) override { return traits_type::eof(); }
    std::streamsize xsputn(const char* /*s*/, std::streamsize /*n*/) override { return 0; }
};

// A write that fails without a reason from the system (errno still 0, whatever it held
// before the write) is a failure all the same, said without a reason: never ": Success", nor
// the reason of some earlier call. For everything the programs write: the help, the
// version and the report.
TEST(CommandLine, AWriteThatFailsWithoutAReasonSaysNone)
{
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    for (const char* option : {"--help", "--version"}) {
        const char* const args[] = {option};
        std::vector<std::string_view> operands;
        std::ostringstream err;
        errno = EINVAL;  // left by some earlier call
        EXPECT_EQ(command::options("idealgaz", args, "help text\n", operands, out, err), 1)
            << option;
        EXPECT_EQ(err.str(), std::string("idealgaz: could not write the ") + (option + 2) +
                                 " to standard output\n");
    }
    IdealGaz gas(1);
    std::ostringstream err;
    errno = EINVAL;
    EXPECT_EQ(command::runExperiment("idealgaz_seeded", gas, out, err), 1);
    EXPECT_EQ(err.str(), "idealgaz_seeded: could not write the report to standard output\n");
}

}  // namespace
