// idealgaz_full_steps SEED: the report of a seed's gas flown by full steps alone, each one
// computing every pair's force and updating every velocity, as if no step could be proved
// free of the force. CI compares the program's reports with these, seed by seed.
#include "gas/IdealGaz.h"
#include "programs/command.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view help =
    R"(Usage: idealgaz_full_steps SEED
       idealgaz_full_steps --help | --version

Prints the report of the idealgaz experiment for SEED, as idealgaz_seeded does,
with every step's pair pass computed: the yardstick of the program's proof that
a step may leave it out.
)";

}  // namespace

int main(int argc, char** argv)
{
    constexpr std::string_view name = "idealgaz_full_steps";
    std::vector<std::string_view> operands;
    if (const auto status =
            command::options(name, std::span<const char* const>(argv + 1, argv + argc), help,
                             operands, std::cout, std::cerr)) {
        return *status;
    }
    std::uint32_t seed = 0;
    const std::string_view arg = operands.size() == 1 ? operands.front() : "";
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), seed);
    if (operands.size() != 1 || arg.empty() || ec != std::errc() ||
        end != arg.data() + arg.size()) {
        command::usage(name, "expected one SEED, a whole number from 0 to 4294967295", std::cerr);
        return command::usageError;
    }
    IdealGaz gas(seed);
    gas.fullSteps = true;
    return command::runExperiment(name, gas, std::cout, std::cerr);
}
