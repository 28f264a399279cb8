#include "gas/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
