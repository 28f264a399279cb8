#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr const char* program = IDEALGAZ_EXE;

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int status;
    std::string out, err;
};

// Runs the program with no arguments and standard output sent to `stdoutPath`.
Outcome run(const std::string& stdoutPath)
{
    const std::string err = testing::TempDir() + "idealgaz_stderr.txt";
    const std::string cmd =
        "'" + std::string(program) + "' > '" + stdoutPath + "' 2> '" + err + "' < /dev/null";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw)) << cmd;
    return {WEXITSTATUS(raw), stdoutPath == "/dev/full" ? "" : slurp(stdoutPath), slurp(err)};
}

TEST(Process, PrintsTheReportAndExitsZero)
{
    const Outcome r = run(testing::TempDir() + "idealgaz_stdout.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 11) << r.out;
    EXPECT_EQ(r.out.rfind("P1 ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nexperiment P="), std::string::npos) << r.out;
}

// A report that cannot be written is a failure: exit 1 and a message on standard error.
TEST(Process, FullDeviceIsAFailure)
{
    const Outcome r = run("/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

}  // namespace
