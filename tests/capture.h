#pragma once

#include "gas/IdealGaz.h"

#include <cstdint>
#include <sstream>
#include <string>

// The report of the gas of `seed`, run in this process.
inline std::string reportOf(std::uint32_t seed)
{
    IdealGaz gas(seed);
    std::ostringstream report;
    gas.cycle(report);
    return report.str();
}
