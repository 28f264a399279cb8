#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

// The committed reports of tests/golden/, the manual page's source and the README, compiled into
// the test program so that it needs no files where it runs (under qemu or wine too).
struct GoldenReport {
    std::uint32_t seed;
    std::string_view report;
};
const std::span<const GoldenReport> goldenReports();
std::string_view goldenReport(std::uint32_t seed);  // empty for a seed without one
inline void PrintTo(const GoldenReport& g, std::ostream* os) { *os << "seed " << g.seed; }
std::string_view manualPage();
std::string_view readmeSource();
