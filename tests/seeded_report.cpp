// Prints the report of the experiment for the seed given as the only argument, so that
// two builds can be compared byte for byte on the same initial gas.
#include "gas/IdealGaz.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: idealgaz_seeded SEED\n";
        return 2;
    }
    char* end = nullptr;
    const unsigned long seed = std::strtoul(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0') {
        std::cerr << "idealgaz_seeded: not a seed: " << argv[1] << '\n';
        return 2;
    }
    IdealGaz gas(static_cast<std::uint32_t>(seed));
    gas.cycle();
    return std::cout ? 0 : 1;
}
