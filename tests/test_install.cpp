// What a user gets from `cmake --install` (the install rules of programs/ and
// cmake/Packaging.cmake): the programs, the manual pages and the documents.
#include "golden.h"
#include "process_run.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using process::count;
using process::Outcome;
using process::Process;
using process::run;
using process::slurp;
using process::TempDir;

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

}  // namespace
