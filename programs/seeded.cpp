// Prints the report of the experiment for a seed given on the command line: the run that
// the clock would have started in that second (seconds since 1970, as time() counts), so a
// report can be reproduced, and two builds compared byte for byte on the same gas.
#include "command.h"
#include "gas/IdealGaz.h"

#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view help =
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

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> operands;
    if (const auto status =
            command::options("idealgaz_seeded", std::span<const char* const>(argv + 1, argv + argc),
                             help, operands, std::cout, std::cerr)) {
        return *status;
    }
    // Exactly one operand, a seed.
    if (operands.empty()) {
        command::usage("idealgaz_seeded", "missing SEED", std::cerr);
        return command::usageError;
    }
    if (operands.size() > 1) {
        command::usage("idealgaz_seeded", "unexpected argument '" + std::string(operands[1]) + "'",
                       std::cerr);
        return command::usageError;
    }
    const auto seed = command::seed(operands.front());
    if (!seed) {
        command::usage("idealgaz_seeded",
                       "not a seed: '" + std::string(operands.front()) +
                           "' (a whole number from 0 to 4294967295)",
                       std::cerr);
        return command::usageError;
    }
    IdealGaz gas(*seed);
    return command::runExperiment("idealgaz_seeded", gas, std::cout, std::cerr);
}
