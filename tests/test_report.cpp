#include "gas/report.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string text(double v)
{
    std::ostringstream out;
    report::writeNumber(out, v);
    return out.str();
}

struct NumberCase {
    double value;
    const char* expected;
};

TEST(ReportNumber, GeneralNotationWithThreeExponentDigits)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const NumberCase cases[] = {
        {0, "0"},
        {0.001, "0.001"},
        {0.6666666666666666, "0.666667"},
        {32767, "32767"},
        {1.38e-21, "1.38e-021"},
        {2.3019801599999998e-40, "2.30198e-040"},
        {-0.0, "-0"},
        {nan, "nan"},
        {std::copysign(nan, -1.0), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
        // Rounding to six digits carries into the exponent: the notation follows the
        // rounded value, not the raw one.
        {999999.4, "999999"},
        {999999.5, "1e+006"},
        {0.00009999994, "9.99999e-005"},
        {0.000099999995, "0.0001"},
        {1e-5, "1e-005"},
        {-2.5e-7, "-2.5e-007"},
        {123456789, "1.23457e+008"},
        {1e+100, "1e+100"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        {-std::numeric_limits<double>::max(), "-1.79769e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.value), c.expected) << "value " << c.value;
    }
}

// printf's %g, with the exponent padded to three digits and every NaN unsigned: what the
// report's numbers must be, from the C library, which writeNumber does not call.
std::string printfG(double v)
{
    if (std::isnan(v)) {
        return "nan";
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    std::string s = buf;
    const auto e = s.find('e');
    if (e != std::string::npos && s.size() - (e + 2) < 3) {
        s.insert(e + 2, 3 - (s.size() - (e + 2)), '0');
    }
    return s;
}

// The same numbers as the C library writes, for a million doubles or so: random bit patterns
// (every exponent, NaNs and infinities among them), subnormals, and the values a few units
// in the last place either side of each point where rounding to six digits carries into the
// next power of ten (9.999995e-324 ... 9.999995e+307). Seeded, so a failure reproduces.
TEST(ReportNumber, AgreesWithPrintfG)
{
    std::ostringstream out;
    long mismatches = 0;
    auto check = [&](double v) {
        out.str("");
        report::writeNumber(out, v);
        const std::string expected = printfG(v);
        if (out.str() != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v) << std::dec
                          << ": " << out.str() << " where printf gives " << expected;
        }
    };
    std::mt19937_64 bits(20261224);
    for (int n = 0; n < 1'000'000; ++n) {
        check(std::bit_cast<double>(bits()));
    }
    for (int n = 0; n < 20'000; ++n) {
        check(std::bit_cast<double>(bits() & 0x800f'ffff'ffff'ffffULL));  // subnormal or 0
    }
    for (int k = -324; k <= 307; ++k) {
        const std::string edge = "9.999995e" + std::to_string(k);
        const double b = std::strtod(edge.c_str(), nullptr);
        double below = b, above = b;
        for (int ulp = 0; ulp < 4; ++ulp) {
            check(below);
            check(-above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1e308);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ReportLine, LabelsValuesAndTheirDifference)
{
    std::ostringstream out;
    report::writeLine(out, report::blockExperiment, 0.0036, report::blockFormula, 0.0033);
    report::writeLine(out, report::summaryExperiment, 1.5, report::summaryFormula, 2.0);
    report::writeLine(out, report::blockExperiment, std::numeric_limits<double>::infinity(),
                      report::blockFormula, std::numeric_limits<double>::infinity());
    EXPECT_EQ(out.str(),
              "P1 0.0036 - P2 0.0033 = 0.0003\n"
              "experiment P=1.5 - formula P=2 = -0.5\n"
              "P1 inf - P2 inf = nan\n");
}

}  // namespace
