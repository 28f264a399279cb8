#pragma once

// The programs as a user starts them: through the shell, with their exit status, standard
// output and standard error. Every test writes files of its own (mkstemp, or a directory of
// its own: TempDir), so tests and whole suites can run side by side. (Not process.h: on
// Windows that is a header of the C library, which the tests' include path would hide.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace process {

inline constexpr const char* program = IDEALGAZ_EXE;
inline constexpr const char* seededTool = IDEALGAZ_SEEDED_EXE;
inline constexpr const char* testSuite = IDEALGAZ_TESTS_EXE;
// Set when the test runs under an emulator (a cross build): the programs need it too.
inline constexpr const char* emulator = IDEALGAZ_EMULATOR;

#ifdef _WIN32
inline constexpr bool posix = false;
#else
inline constexpr bool posix = true;
#endif

inline long count(const std::string& s, char c) { return std::count(s.begin(), s.end(), c); }

inline std::vector<std::string> split(const std::string& text, char sep)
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

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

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
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;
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
    TempFile(TempFile&&) = delete;
    TempFile& operator=(TempFile&&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif

// Runs `exe args` through the shell with no input, under `prefix` (the build's emulator, by
// default). Standard output goes where `stdoutTo`, a shell redirection ("> /dev/full", ">&-"
// to close it), sends it; by default to a file of its own that is read back.
inline Outcome run(const std::string& exe, const std::string& args = "",
                   const std::string& stdoutTo = "", const std::string& prefix = emulator)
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

// The same for a test with parameters.
template <class Param>
class ProcessWith : public testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        if (!posix) {
            GTEST_SKIP() << "needs a POSIX shell and the POSIX wait status";
        }
    }
};

}  // namespace process
