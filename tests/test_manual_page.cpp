// The manual page against the programs, as a user reads one and runs the other: the exit
// status it gives for each case is the one the programs exit with, the options it documents
// are the ones they accept, and its examples print what it shows. The page is read from its
// source (doc/idealgaz.1.in, compiled in), so a slip in the page fails here.
#include "gas/IdealGaz.h"
#include "golden.h"
#include "process_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using process::Outcome;
using process::Process;
using process::program;
using process::run;
using process::seededTool;
using process::split;

// The roff of the page as text: "\-" is a minus sign, "\&" a zero-width mark.
std::string unescaped(std::string_view roff)
{
    std::string text;
    for (std::size_t at = 0; at < roff.size(); ++at) {
        if (roff.substr(at, 2) == "\\-") {
            text += '-';
            ++at;
        } else if (roff.substr(at, 2) == "\\&") {
            ++at;
        } else {
            text += roff[at];
        }
    }
    return text;
}

// The lines of section `name` (".SH name" up to the next ".SH"), unescaped.
std::vector<std::string> section(std::string_view name)
{
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : split(std::string(manualPage()), '\n')) {
        if (line.starts_with(".SH ")) {
            in = line == ".SH " + std::string(name);
            continue;
        }
        if (in) {
            lines.push_back(unescaped(line));
        }
    }
    return lines;
}

// A line without its font macro (".B --help" is "--help"), or as it is.
std::string words(const std::string& line)
{
    for (const std::string_view macro : {".B ", ".BR ", ".RB ", ".I ", ".BI ", ".IR "}) {
        if (line.starts_with(macro)) {
            return line.substr(macro.size());
        }
    }
    return line;
}

// The tagged paragraphs of a section (".TP", the tag's line, then the text up to the next
// paragraph): the tag, and the text of its lines joined by blanks.
struct Entry {
    std::string tag;
    std::string text;
    std::vector<std::string> lines;  // cppcheck-suppress unusedStructMember ; read below
};

std::vector<Entry> entries(const std::vector<std::string>& lines)
{
    std::vector<Entry> found;
    bool tagNext = false, in = false;
    for (const std::string& line : lines) {
        if (line == ".TP") {
            tagNext = true;
            in = false;
            continue;
        }
        if (line == ".PP" || line == ".RS") {
            tagNext = in = false;
            continue;
        }
        if (tagNext) {
            found.push_back({words(line), "", {}});
            tagNext = false;
            in = true;
        } else if (in) {
            std::string& text = found.back().text;
            text += text.empty() ? "" : " ";
            text += words(line);
            found.back().lines.push_back(line);
        }
    }
    return found;
}

// The page's options (OPTIONS), as its tags write them: "--help", "--version".
std::vector<std::string> documentedOptions()
{
    const std::vector<Entry> found = entries(section("OPTIONS"));
    std::vector<std::string> options(found.size());
    std::transform(found.begin(), found.end(), options.begin(),
                   [](const Entry& e) { return e.tag; });
    return options;
}

// The status that the page's EXIT STATUS gives to the case it words as `phrase`: the tag of
// the one entry whose text holds it; nothing where no entry or more than one does.
std::optional<int> documentedStatus(std::string_view phrase)
{
    std::optional<int> status;
    int entriesWithIt = 0;
    for (const Entry& e : entries(section("EXIT STATUS"))) {
        if (e.text.find(phrase) != std::string::npos) {
            ++entriesWithIt;
            status = std::stoi(e.tag);
        }
    }
    return entriesWithIt == 1 ? status : std::nullopt;
}

const char* exeOf(std::string_view name)
{
    return name == "idealgaz" ? program : name == "idealgaz_seeded" ? seededTool : nullptr;
}

// Each case of the page's EXIT STATUS, worded as the page words it, and command lines that
// are that case: one row a command line, for either program.
struct StatusCase {
    const char* phrase;    // in the text of the page's entry for the case
    const char* name;      // the program
    const char* args;      // as the shell reads them
    const char* stdoutTo;  // a shell redirection of standard output; empty: a file
};

const StatusCase statusCases[] = {
    {"was written", "idealgaz", "", ""},
    {"was written", "idealgaz_seeded", "1", ""},
    {"was written", "idealgaz", "--help", ""},
    {"was written", "idealgaz_seeded", "--version", ""},
    {"on a full device", "idealgaz", "", "> /dev/full"},
    {"on a full device", "idealgaz_seeded", "--help", "> /dev/full"},
    {"or closed", "idealgaz_seeded", "1", ">&-"},
    {"or closed", "idealgaz", "--version", ">&-"},
    {"an option other than these", "idealgaz", "-h", ""},
    {"an option other than these", "idealgaz_seeded", "--seed", ""},
    {"one of them with an argument", "idealgaz", "--help=x", ""},
    {"one of them with an argument", "idealgaz_seeded", "--version=1", ""},
    {"any other argument", "idealgaz", "42", ""},
    {"no seed", "idealgaz_seeded", "", ""},
    {"not a whole number from 0 to 4294967295", "idealgaz_seeded", "4294967296", ""},
    {"a second operand", "idealgaz_seeded", "1 2", ""},
};

bool runnableHere(const StatusCase& c)
{
    return std::string_view(c.stdoutTo) != "> /dev/full" || std::filesystem::exists("/dev/full");
}

TEST_F(Process, TheManualPagesExitStatusesAreThePrograms)
{
    for (const StatusCase& c : statusCases) {
        if (!runnableHere(c)) {
            continue;  // no such device here (macOS, say)
        }
        const std::string what = std::string(c.name) + " " + c.args + " " + c.stdoutTo;
        const std::optional<int> documented = documentedStatus(c.phrase);
        ASSERT_TRUE(documented) << "no single EXIT STATUS entry of the page says \"" << c.phrase
                                << "\"";
        const Outcome r = run(exeOf(c.name), c.args, c.stdoutTo);
        EXPECT_EQ(r.status, *documented) << what << ": " << r.err;
    }
}

// Every status the page documents is one that some case above shows: a status the programs
// never exit with, or one whose case the table lacks, fails here.
TEST(ManualPage, EveryDocumentedStatusHasItsCases)
{
    const std::vector<Entry> statuses = entries(section("EXIT STATUS"));
    ASSERT_FALSE(statuses.empty()) << "the page has no EXIT STATUS entries";
    for (const Entry& e : statuses) {
        const bool shown = std::any_of(
            std::begin(statusCases), std::end(statusCases),
            [&e](const StatusCase& c) { return documentedStatus(c.phrase) == std::stoi(e.tag); });
        EXPECT_TRUE(shown) << "status " << e.tag << ": " << e.text;
    }
}

// Each option of the page is one both programs answer, with status 0, on standard output
// and nothing on standard error.
TEST_F(Process, EveryDocumentedOptionIsAccepted)
{
    const std::vector<std::string> options = documentedOptions();
    ASSERT_FALSE(options.empty()) << "the page has no OPTIONS entries";
    for (const char* name : {"idealgaz", "idealgaz_seeded"}) {
        for (const std::string& option : options) {
            const Outcome r = run(exeOf(name), option);
            EXPECT_EQ(r.status, 0) << name << " " << option << ": " << r.err;
            EXPECT_FALSE(r.out.empty()) << name << " " << option;
            EXPECT_EQ(r.err, "") << name << " " << option;
        }
    }
}

// Whether `arg`, an option the program did not refuse, is one the page documents: a short
// option as it is written, a long one as any prefix of its name ("--vers"), with "=" only
// where the page gives the option an argument.
bool documents(const std::vector<std::string>& options, const std::string& arg)
{
    const std::string name = arg.substr(0, arg.find('='));
    const bool withArgument = name.size() < arg.size();
    return std::any_of(options.begin(), options.end(), [&](const std::string& option) {
        if (!arg.starts_with("--")) {
            return option == arg;
        }
        return option.starts_with(name) && (option.find('=') != std::string::npos) == withArgument;
    });
}

// Every option the programs accept is one the page documents. A long option is accepted
// through any prefix of its name, so every long option, with or without an argument, answers
// to the first letter of its name ("--h", "--s=0"); the programs are asked every letter and
// digit, short and long, and any that they do not refuse with the usage error's status must
// be documented.
TEST_F(Process, EveryAcceptedOptionIsDocumented)
{
    const std::vector<std::string> options = documentedOptions();
    const std::optional<int> usageError = documentedStatus("an option other than these");
    ASSERT_TRUE(usageError);
    constexpr std::string_view characters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (const char* name : {"idealgaz", "idealgaz_seeded"}) {
        for (const char c : characters) {
            for (const std::string& arg :
                 {std::string("-") + c, std::string("--") + c, std::string("--") + c + "=0"}) {
                const Outcome r = run(exeOf(name), arg);
                if (r.status != *usageError) {
                    EXPECT_TRUE(documents(options, arg))
                        << name << " accepts " << arg << " (status " << r.status
                        << "), which the page does not document";
                }
            }
        }
    }
}

// The options of each program's --help are the page's, in the same order.
TEST_F(Process, TheHelpListsThePagesOptions)
{
    for (const char* name : {"idealgaz", "idealgaz_seeded"}) {
        const Outcome r = run(exeOf(name), "--help");
        ASSERT_EQ(r.status, 0) << name;
        std::vector<std::string> listed;
        for (const std::string& line : split(r.out, '\n')) {
            if (line.starts_with("  -")) {
                listed.push_back(line.substr(2, line.find(' ', 2) - 2));
            }
        }
        EXPECT_EQ(listed, documentedOptions()) << name;
    }
}

// The pair passes that the page's --version names (its bold words: avx512, ..., native): the
// one a program names is among them, and so is every path of this build.
TEST_F(Process, VersionNamesAPairPassThePageNames)
{
    const std::vector<Entry> options = entries(section("OPTIONS"));
    const auto version = std::find_if(options.begin(), options.end(),
                                      [](const Entry& e) { return e.tag == "--version"; });
    ASSERT_NE(version, options.end()) << "the page documents no --version";
    std::set<std::string> named;
    for (const std::string& line : version->lines) {
        if (line.starts_with(".B ") || line.starts_with(".BR ")) {
            const std::string bold = words(line);
            named.insert(bold.substr(0, bold.find(' ')));
        }
    }
    for (const IdealGaz::PairPath& path : IdealGaz::pairPaths()) {
        EXPECT_EQ(named.count(path.name), 1u) << path.name << " is not on the page";
    }
    for (const char* name : {"idealgaz", "idealgaz_seeded"}) {
        const Outcome r = run(exeOf(name), "--version");
        ASSERT_EQ(r.status, 0) << name;
        const std::vector<std::string> lines = split(r.out, '\n');
        ASSERT_EQ(lines.size(), 2u) << r.out;
        ASSERT_TRUE(lines[1].starts_with("pair pass: ")) << r.out;
        EXPECT_EQ(named.count(lines[1].substr(11)), 1u) << r.out;
    }
}

// Each example of the page (a block ".nf" to ".fi": "$ command", then what it prints, with
// "..." for the lines left out) run through the shell as the page writes it: status 0, and
// the lines shown before "..." are the first the program prints, those after it the last.
// An example that shows no output must still run.
TEST_F(Process, TheManualPagesExamplesPrintWhatTheyShow)
{
    std::vector<std::vector<std::string>> examples;
    bool in = false;
    for (const std::string& line : section("EXAMPLES")) {
        if (line == ".nf" || line == ".fi") {
            in = line == ".nf";
            if (in) {
                examples.emplace_back();
            }
        } else if (in) {
            examples.back().push_back(line);
        }
    }
    ASSERT_FALSE(examples.empty()) << "the page has no examples";
    for (const std::vector<std::string>& example : examples) {
        ASSERT_FALSE(example.empty());
        ASSERT_TRUE(example[0].starts_with("$ ")) << example[0];
        const std::string command = example[0].substr(2);
        const std::string name = command.substr(0, command.find(' '));
        const char* const exe = exeOf(name);
        ASSERT_NE(exe, nullptr) << "an example of a program the suite does not build: " << name;
        const std::string args = name.size() < command.size() ? command.substr(name.size()) : "";
        const Outcome r = run(exe, args);
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        const std::vector<std::string> printed = split(r.out, '\n');
        const std::vector<std::string> shown(example.begin() + 1, example.end());
        const auto ellipsis = std::find(shown.begin(), shown.end(), "...");
        if (ellipsis == shown.end()) {
            if (!shown.empty()) {
                EXPECT_EQ(printed, shown) << command;
            }
            continue;
        }
        const std::vector<std::string> head(shown.begin(), ellipsis);
        const std::vector<std::string> tail(ellipsis + 1, shown.end());
        ASSERT_GT(printed.size(), head.size() + tail.size()) << command << ":\n" << r.out;
        EXPECT_EQ(std::vector<std::string>(printed.begin(), printed.begin() + head.size()), head)
            << command;
        EXPECT_EQ(std::vector<std::string>(printed.end() - tail.size(), printed.end()), tail)
            << command;
    }
}

}  // namespace
