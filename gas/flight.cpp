#include "flight.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Why a run of steps has a closed form. Take the doubles of one binade, 2^e <= |c| < 2^(e+1):
// they are the multiples of u = 2^(e-52) there, and an exact sum y that lies inside the
// binade's interval rounds to the nearest multiple of u, a tie to the even one. If c0, c1 and
// c2 are successive values of c <- fl(c + s), all in one binade and at least u inside it
// (mantissa field not 0), then:
//  - each exact sum that made them lay inside the interval (it is within u/2 of its result),
//    so d = c2 - c1 is s rounded to the grid of u, and it is exact (Sterbenz);
//  - for every later value p of the same grid, p + s rounds by the same decision, to p + d,
//    as long as p + d is u inside the binade too; at a tie the decision depends on the parity
//    of p. If the value c0 before c1 was in the binade too, c1 and c2 were both rounded from
//    sums of that grid, so at a tie both are even, so is d, and so is every p. (Without c0,
//    c1 may be an exact sum from a finer grid, and odd: so three values are needed.)
// So the value moves by the same d, one constant step of the integer that orders the doubles
// (key below), until it nears the binade's edge, where single steps take it across. A value
// that a step leaves as it was (|s| below half its spacing) stays so for ever. Zeros,
// subnormals, infinities and NaN take single steps, which are exact by definition.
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

// floor(a / b) for a >= 0, b > 0.
std::int64_t quotient(std::int64_t a, std::int64_t b) { return a / b; }

constexpr std::int64_t mantissaTop = (std::int64_t{1} << 52) - 1;  // the largest mantissa field

}  // namespace

// One binade's run for one move, made once: the step D in keys and the quotient and remainder
// of mantissaTop by it, which give the steps from an entry near the binade's edge without a
// division (an entry o at most D from the edge leaves floor((W - o) / D) = q - (o > r) steps,
// W = q D + r).
void Memo::Binade::make(std::uint64_t binadeExponent, double x)
{
    exponent = binadeExponent;
    D = static_cast<std::int64_t>((x + 0x1p52) - 0x1p52);  // x to a whole number, a tie to even
    tie = x - static_cast<double>(D) == 0.5 || x - static_cast<double>(D) == -0.5;
    q = D > 0 ? mantissaTop / D : 0;
    r = D > 0 ? mantissaTop % D : 0;
}

Flown fly(double c, double s, long k, double stop, Memo* memo)
{
    // NaN as `stop` is met by nothing.
    const auto meets = [s, stop](double v) { return s > 0 ? v >= stop : s < 0 && v <= stop; };
    const double speed = std::abs(s);
    if (memo != nullptr && memo->speed != speed) {
        *memo = Memo{};
        memo->speed = speed;
    }
    long n = 0;
    while (n < k && !meets(c)) {
        const double c1 = c + s;
        ++n;
        const auto b1 = std::bit_cast<std::uint64_t>(c1);
        if (b1 == std::bit_cast<std::uint64_t>(c)) {
            return {c1, meets(c1) ? n : k};  // it stays
        }
        c = c1;
        // The run from c1 through its binade: its grid's spacing u = 2^(e-52), and
        // x = |s| / u, exact (a power of two apart), for a binade whose u is normal.
        const std::uint64_t exponent = b1 & exponentBits;
        if (n == k || meets(c1) || exponent <= std::uint64_t{53} << 52) {
            continue;
        }
        Memo::Binade local;
        Memo::Binade* m = &local;
        const auto slot = static_cast<int>(exponent >> 52) % Memo::binades;
        if (memo != nullptr) {
            m = &memo->binade[slot];
        }
        if (m->exponent != exponent) {
            const double x = speed * std::bit_cast<double>((std::uint64_t{2098} << 52) - exponent);
            if (!(x < 0x1p51)) {
                continue;
            }
            m->make(exponent, x);
        }
        if (m->D == 0 || (m->tie && (b1 & 1) != 0)) {
            continue;  // a value that stays, or a tie whose next step settles the parity
        }
        // The run: keys k1 + j delta for j = 0 ... J, all within the binade, mantissa >= 1.
        // Growing in magnitude it has mantissaTop - o to go, o the mantissa; shrinking,
        // o - 1, or mantissaTop - 1 - o' with o' = mantissaTop - o its distance from the top.
        const std::int64_t k1 = key(b1), D = m->D;
        const bool negative = (b1 & signBit) != 0, grows = (s > 0) != negative;
        const auto mantissa = static_cast<std::int64_t>(b1 & mantissaBits);
        const std::int64_t o = grows ? mantissa : mantissaTop - mantissa;
        std::int64_t J = 0;
        if (o <= D) {
            // floor((W - o) / D) growing, floor((W - 1 - o) / D) shrinking
            J = grows ? m->q - static_cast<std::int64_t>(o > m->r)
                      : m->q - static_cast<std::int64_t>(o >= m->r) -
                            static_cast<std::int64_t>(o == D && m->r == 0);
            J = J > 0 ? J : 0;
        } else {
            const std::int64_t room = grows ? mantissaTop - mantissa : mantissa - 1;
            if (room < 0) {
                continue;
            }
            J = quotient(room, D);
        }
        J = J < k - n ? J : k - n;
        const std::int64_t delta = s > 0 ? D : -D;
        if (stop == stop) {
            const std::int64_t ks = key(std::bit_cast<std::uint64_t>(stop));
            const std::int64_t end = k1 + J * delta;
            if (delta > 0 && ks <= end) {
                J = quotient(ks - k1 + delta - 1, delta);  // the first j with k1 + j delta >= ks
            } else if (delta < 0 && ks >= end) {
                J = quotient(k1 - ks - delta - 1, -delta);
            }
        }
        c = fromKey(k1 + J * delta);
        n += static_cast<long>(J);
    }
    return {c, n};
}

double after(double c, double s, long k)
{
    return fly(c, s, k, std::numeric_limits<double>::quiet_NaN(), nullptr).c;
}

}  // namespace flight
