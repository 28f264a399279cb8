#pragma once

#include "gas/IdealGaz.h"

#include <cstdint>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

// Sends std::cout into a string for the life of the object.
class CaptureCout {
public:
    CaptureCout() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
    ~CaptureCout() { std::cout.rdbuf(old_); }
    CaptureCout(const CaptureCout&) = delete;
    CaptureCout& operator=(const CaptureCout&) = delete;
    std::string text() const { return buf_.str(); }

private:
    std::ostringstream buf_;
    std::streambuf* old_;
};

// The report of the gas of `seed`, run in this process.
inline std::string reportOf(std::uint32_t seed)
{
    IdealGaz gas(seed);
    std::ostringstream report;
    gas.cycle(report);
    return report.str();
}
