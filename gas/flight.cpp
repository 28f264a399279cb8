#include "flight.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Why a run of steps has a closed form (doc/proof.md, claim 8). Where two successive values
// c1, c2 of c <- fl(c + s) lie in one binade, at least its spacing u inside it (mantissa field
// not 0), d = c2 - c1 is exact and every later value of that grid moves by d, as long as it
// stays u inside; at a tie (2 |s - d| = u) the step depends on parity, and is constant from
// the value after c2 on, as both are even. So the value moves by one constant step of the
// integer that orders the doubles (key below) until it nears the binade's edge, where single
// steps take it across. The subnormals are one such binade, [0, 2^-1022), of spacing 2^-1074
// (that of the lowest normal binade too): a run among them is taken at once like any other.
// Zeros, powers of two (mantissa field 0), infinities and NaN take single steps, which are
// exact by definition; a value that a step leaves as it was stays so for ever.
namespace flight {

namespace {

constexpr std::uint64_t signBit = std::uint64_t{1} << 63;
constexpr std::uint64_t exponentBits = std::uint64_t{0x7ff} << 52;
constexpr std::uint64_t mantissaBits = (std::uint64_t{1} << 52) - 1;

// An integer that orders the doubles as their values do (-0 and +0 both 0), one apart from
// one double to the next.
std::int64_t key(std::uint64_t bits)
{
    const auto magnitude = static_cast<std::int64_t>(bits & ~signBit);
    return (bits & signBit) != 0 ? -magnitude : magnitude;
}

double fromKey(std::int64_t k)
{
    return k >= 0 ? std::bit_cast<double>(static_cast<std::uint64_t>(k))
                  : std::bit_cast<double>(static_cast<std::uint64_t>(-k) | signBit);
}

constexpr auto mantissaTop = static_cast<std::int64_t>(mantissaBits);  // the largest mantissa

// floor(a / b) for a >= 0, b > 0 (every caller's b is a step between two different values).
std::int64_t quotient(std::int64_t a, std::int64_t b)
{
    // cppcheck-suppress zerodivcond ; b > 0, see above
    return a / b;
}

}  // namespace

Flown fly(double c, double s, IdealGaz::Step k, double stop)
{
    // NaN as `stop` is met by nothing.
    const auto meets = [s, stop](double v) { return s > 0 ? v >= stop : s < 0 && v <= stop; };
    IdealGaz::Step n = 0;
    // Values u inside one binade: finite, mantissa field not 0. The subnormals count as one
    // binade, [0, 2^-1022), whose spacing 2^-1074 is that of the lowest normal one, and in
    // which every sum is exact.
    const auto inside = [](std::uint64_t b) {
        return (b & exponentBits) != exponentBits && (b & mantissaBits) != 0;
    };
    while (n < k && !meets(c)) {
        const double c1 = c + s;
        ++n;
        const auto b1 = std::bit_cast<std::uint64_t>(c1);
        if (b1 == std::bit_cast<std::uint64_t>(c)) {
            return {c1, meets(c1) ? n : k};  // it stays
        }
        c = c1;
        if (n == k || meets(c1) || !inside(b1)) {
            continue;
        }
        const double c2 = c1 + s;
        ++n;
        auto b2 = std::bit_cast<std::uint64_t>(c2);
        const std::uint64_t binade = b1 & (signBit | exponentBits);
        c = c2;
        if (n == k || meets(c2) || (b2 & (signBit | exponentBits)) != binade || !inside(b2)) {
            continue;
        }
        // d = c2 - c1 is exact. Unless s - d is half the spacing u, a tie, it is the step of
        // every value of the grid; at a tie it is once the parity of c1 settles: one value on
        // (claim 8).
        // (2 (s - d) and u are exact: u = 2^(e-52) is a double, subnormal below e = -970.)
        const double d = c2 - c1;
        const std::uint64_t e = (b1 & exponentBits) >> 52;
        const auto u = std::bit_cast<double>(e > 52 ? (e - 52) << 52
                                                    : std::uint64_t{1} << (e > 0 ? e - 1 : 0));
        std::uint64_t bprev = b1;
        if (2 * std::abs(s - d) == u) {
            const double c3 = c2 + s;
            ++n;
            const auto b3 = std::bit_cast<std::uint64_t>(c3);
            if (b3 == b2) {
                return {c3, k};  // a tie that rounds back: it stays
            }
            c = c3;
            if (n == k || meets(c3) || (b3 & (signBit | exponentBits)) != binade || !inside(b3)) {
                continue;
            }
            bprev = b2;
            b2 = b3;
        }
        // The run: keys kc + j delta for j = 0 ... J, all within the binade, mantissa >= 1.
        const std::int64_t kc = key(b2), delta = kc - key(bprev);
        const auto base = static_cast<std::int64_t>(b2 & exponentBits);
        const bool negative = (b2 & signBit) != 0;
        const std::int64_t lowest = negative ? -(base + mantissaTop) : base + 1;
        const std::int64_t highest = negative ? -(base + 1) : base + mantissaTop;
        std::int64_t J = delta > 0 ? quotient(highest - kc, delta) : quotient(kc - lowest, -delta);
        J = J < k - n ? J : k - n;
        if (stop == stop) {
            const std::int64_t ks = key(std::bit_cast<std::uint64_t>(stop));
            const std::int64_t end = kc + J * delta;
            if (delta > 0 && ks <= end) {
                J = quotient(ks - kc + delta - 1, delta);  // the first j with kc + j delta >= ks
            } else if (delta < 0 && ks >= end) {
                J = quotient(kc - ks - delta - 1, -delta);
            }
        }
        c = fromKey(kc + J * delta);
        n += J;
    }
    return {c, n};
}

double after(double c, double s, IdealGaz::Step k)
{
    return fly(c, s, k, std::numeric_limits<double>::quiet_NaN()).c;
}

}  // namespace flight
