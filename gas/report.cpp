/*
 * Formats doubles with to_chars rather than the stream's own operator, so the stream's precision
 * and locale do not touch the digits; writeLine passes both values and their difference through
 * writeNumber.
 */
#include "report.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace report {

void writeNumber(std::ostream& out, double v)
{
    if (std::isnan(v)) {
        out << "nan";
        return;
    }
    if (std::isinf(v)) {
        out << (v < 0 ? "-inf" : "inf");
        return;
    }
    // Longest case: "-1.23457e-308" is 13 characters; room for the padded exponent.
    std::array<char, 32> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 6);
    auto len = static_cast<std::size_t>(res.ptr - buf.data());

    // to_chars writes at least two exponent digits; pad to three.
    if (char* e = static_cast<char*>(std::memchr(buf.data(), 'e', len))) {
        char* digits = e + 2;  // past the always-present sign
        // For "1.38e-21", len is 8 and digits starts at index 6, so ndigits is 2 and one zero goes
        // in: "1.38e-021".
        const auto ndigits = static_cast<std::size_t>(buf.data() + len - digits);
        if (ndigits < 3) {
            const std::size_t pad = 3 - ndigits;
            // Source and destination overlap when two digits move by one, which memcpy does not
            // allow.
            std::memmove(digits + pad, digits, ndigits);
            std::memset(digits, '0', pad);
            len += pad;
        }
    }
    out.write(buf.data(), static_cast<std::streamsize>(len));
}

void writeLine(std::ostream& out, std::string_view label1, double a, std::string_view label2,
               double b)
{
    out << label1;
    writeNumber(out, a);
    out << label2;
    writeNumber(out, b);
    out << difference;
    // Subtracts the full doubles, not the printed roundings: 1.0000004 and 1 both print as 1, yet
    // the difference prints as 4e-007.
    writeNumber(out, a - b);
    out << '\n' << std::flush;
}

}  // namespace report
