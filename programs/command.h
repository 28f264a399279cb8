#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

// What the two programs share on their command lines and at their exit.
class IdealGaz;

namespace command {

inline constexpr int usageError = 2;  // exit status of a command line the program refuses

// Reads the command line `args` (argv without the program's name) as GNU's getopt_long does
// for a program whose only options are --help and --version: options may stand anywhere
// before a "--", and a long option may be cut to any prefix that names one option alone
// ("--vers"). The first argument that is --help, --version or no option the program has
// decides: the help text or the version on `out` (status 0, or 1 when it could not be
// written, said on `err`), or a usage error on `err` (status 2). Returns that status; or,
// where no option decides, nothing, with the operands (the arguments that are not options)
// in `operands`, in order.
std::optional<int> options(std::string_view program, std::span<const char* const> args,
                           std::string_view help, std::vector<std::string_view>& operands,
                           std::ostream& out, std::ostream& err);

// A seed as the programs take it: decimal digits alone, 0 to 4294967295 (no sign, no blanks,
// no wrap-around of a larger number to a small seed); nothing for anything else.
std::optional<std::uint32_t> seed(std::string_view arg);

// A command line the program refuses: "program: problem", then where to read more, on `err`
// (standard error, for the programs; the caller returns usageError).
void usage(std::string_view program, std::string_view problem, std::ostream& err);

// Runs the experiment on `gas` and prints its report on `out`, a line at the end of each
// block. Returns 0; or, when `out` does not take a line (a full device, or closed), stops
// there and returns 1 with one line on `err` that names `program` and the system's reason:
// that run is a failure, not a quiet success.
int runExperiment(std::string_view program, IdealGaz& gas, std::ostream& out, std::ostream& err);

}  // namespace command
