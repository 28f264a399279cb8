#include "command.h"

#include "gas/IdealGaz.h"
#include "version.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

namespace command {

namespace {

constexpr std::string_view helpOption = "--help";
constexpr std::string_view versionOption = "--version";

// Runs `write`, which writes `what` to `out` (standard output, for the programs), and
// flushes it; a failure is said on `err`. A write that fails throws at once (badbit is made an
// exception for the duration), so the work ends at the line that could not be written, as GNU tools
// end, and errno still holds the reason of the write that failed. Returns the exit status.
template <class Write>
int toStandardOutput(std::ostream& out, std::ostream& err, std::string_view program,
                     std::string_view what, Write write)
{
    struct Raise {
        std::ostream& out;
        std::ios::iostate before = out.exceptions();
        explicit Raise(std::ostream& o) : out(o) { out.exceptions(std::ios::badbit); }
        ~Raise() { out.exceptions(before); }
        Raise(const Raise&) = delete;
        Raise& operator=(const Raise&) = delete;
        Raise(Raise&&) = delete;
        Raise& operator=(Raise&&) = delete;
    };
    errno = 0;
    try {
        const Raise raise(out);
        write();
        out.flush();
        return EXIT_SUCCESS;
    } catch (const std::ios_base::failure&) {
        const int reason = errno;
        err << program << ": could not write the " << what << " to standard output";
        if (reason != 0) {
            err << ": " << std::strerror(reason);
        }
        err << '\n';
        return EXIT_FAILURE;
    }
}

}  // namespace

std::optional<int> options(std::string_view program, std::span<const char* const> args,
                           std::string_view help, std::vector<std::string_view>& operands,
                           std::ostream& out, std::ostream& err)
{
    bool endOfOptions = false;
    for (const std::string_view arg : args) {
        if (endOfOptions || arg == "-" || !arg.starts_with('-')) {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            usage(program, "invalid option -- '" + std::string(arg.substr(1, 1)) + "'", err);
            return usageError;
        }
        const auto equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        // The two names differ in their first letter, so a prefix of one is no prefix of the
        // other.
        std::string_view option;
        for (const std::string_view known : {helpOption, versionOption}) {
            if (name.size() > 2 && known.starts_with(name)) {
                option = known;
            }
        }
        if (option.empty()) {
            usage(program, "unrecognized option '" + std::string(arg) + "'", err);
            return usageError;
        }
        if (equals != std::string_view::npos) {
            usage(program, "option '" + std::string(option) + "' doesn't allow an argument", err);
            return usageError;
        }
        if (option == helpOption) {
            return toStandardOutput(out, err, program, "help", [&out, help] { out << help; });
        }
        return toStandardOutput(out, err, program, "version", [&out, program] {
            out << program << ' ' << idealgazVersion << '\n'
                << "pair pass: " << IdealGaz::pairPath().name << '\n';
        });
    }
    return std::nullopt;
}

std::optional<std::uint32_t> seed(std::string_view arg)
{
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
    if (ec != std::errc() || end != arg.data() + arg.size()) {
        return std::nullopt;
    }
    return value;
}

void usage(std::string_view program, std::string_view problem, std::ostream& err)
{
    err << program << ": " << problem << "\nTry '" << program << " --help' for more information.\n";
}

int runExperiment(std::string_view program, IdealGaz& gas, std::ostream& out, std::ostream& err)
{
    return toStandardOutput(out, err, program, "report", [&gas, &out] { gas.cycle(out); });
}

}  // namespace command
