#include "gas/IdealGaz.h"

#include <cstdlib>
#include <iostream>

// Runs the experiment once and prints its report. A report that could not be written
// (standard output on a full device, say) is a failed run, not a quiet success.
int main()
{
    {
        IdealGaz gas;
        gas.cycle();
    }
    if (!std::cout) {
        std::cerr << "idealgaz: could not write the report to standard output\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
