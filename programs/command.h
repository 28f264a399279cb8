#pragma once

#include <optional>
#include <string_view>

// What the two programs share on their command lines and at their exit.
class IdealGaz;

namespace command {

inline constexpr int usageError = 2;  // exit status of a command line the program refuses

// Answers "--help" (the program's `help` text) and "--version" (its name, the version and the
// pair path this CPU gets) on standard output. Returns the exit status when `arg` is one of
// them, nothing otherwise.
std::optional<int> standardOption(std::string_view program, std::string_view arg,
                                  std::string_view help);

// A command line the program refuses: "program: problem", then where to read more, on
// standard error (the caller returns usageError).
void usage(std::string_view program, std::string_view problem);

// Runs the experiment on `gas` and prints its report. Returns 0, or 1 with one line on
// standard error naming `program` when the report could not be written (standard output on
// a full device, or closed): that run is a failure, not a quiet success.
int runExperiment(std::string_view program, IdealGaz& gas);

}  // namespace command
