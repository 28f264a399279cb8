// Prints the report of the experiment for a seed given on the command line: the run that
// the clock would have started in that second (seconds since 1970, as time() counts), so a
// report can be reproduced, and two builds compared byte for byte on the same gas.
#include "gas/IdealGaz.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>

int main(int argc, char** argv)
{
    // Exactly one argument, all decimal digits, 0 to 4294967295: no sign, no blanks, no
    // wrap-around of a larger number to a small seed.
    std::uint32_t seed = 0;
    bool valid = argc == 2;
    if (valid) {
        const std::string_view arg = argv[1];
        const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), seed);
        valid = ec == std::errc() && end == arg.data() + arg.size();
    }
    if (!valid) {
        std::cerr << "usage: idealgaz_seeded SEED  (SEED: a whole number from 0 to 4294967295)\n";
        return 2;
    }
    {
        IdealGaz gas(seed);
        gas.cycle();
    }
    if (!std::cout) {
        std::cerr << "idealgaz_seeded: could not write the report to standard output\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
