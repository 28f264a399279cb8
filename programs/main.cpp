#include "command.h"
#include "gas/IdealGaz.h"

#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view help =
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

}  // namespace

// The experiment takes no operands: it runs as it is, or answers --help or --version. Any
// operand is refused, since running anyway would report a run the user did not ask for (a
// seed, say) as a success.
int main(int argc, char** argv)
{
    std::vector<std::string_view> operands;
    if (const auto status =
            command::options("idealgaz", std::span<const char* const>(argv + 1, argv + argc), help,
                             operands, std::cout, std::cerr)) {
        return *status;
    }
    if (!operands.empty()) {
        command::usage("idealgaz",
                       "unexpected argument '" + std::string(operands.front()) +
                           "' (the run of a chosen second: idealgaz_seeded SEED)",
                       std::cerr);
        return command::usageError;
    }
    IdealGaz gas;
    return command::runExperiment("idealgaz", gas, std::cout, std::cerr);
}
