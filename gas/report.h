#pragma once

#include <ostream>
#include <string_view>

// The report: ten block lines and one summary line,
//   P1 <experiment> - P2 <formula> = <difference>
//   experiment P=<mean experiment> - formula P=<mean formula> = <difference>
namespace report {

inline constexpr std::string_view blockExperiment = "P1 ";
inline constexpr std::string_view blockFormula = " - P2 ";
inline constexpr std::string_view summaryExperiment = "experiment P=";
inline constexpr std::string_view summaryFormula = " - formula P=";
inline constexpr std::string_view difference = " = ";

// Writes v as printf's %g with six significant digits, except that the exponent has at
// least three digits ("1.38e-021") and every NaN is "nan", whatever its sign bit.
// Formats on the stack: writing the report allocates nothing.
void writeNumber(std::ostream& out, double v);

// One report line: label1 a label2 b " = " (a - b), a newline, and a flush.
void writeLine(std::ostream& out, std::string_view label1, double a, std::string_view label2,
               double b);

}  // namespace report
