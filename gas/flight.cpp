#include "flight.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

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

std::uint64_t bitsOf(double c) { return std::bit_cast<std::uint64_t>(c); }

constexpr std::uint64_t signAndExponent = signBit | exponentBits;

// Values u inside one binade: finite, mantissa field not 0. The subnormals count as one
// binade, [0, 2^-1022), whose spacing 2^-1074 is that of the lowest normal one, and in which
// every sum is exact.
bool inside(std::uint64_t b)
{
    return (b & exponentBits) != exponentBits && (b & mantissaBits) != 0;
}

// The spacing u of the doubles of the binade of bits b: 2^(e-52), subnormal below e = -970.
double spacingOf(std::uint64_t b)
{
    const std::uint64_t e = (b & exponentBits) >> 52;
    return std::bit_cast<double>(e > 52 ? (e - 52) << 52 : std::uint64_t{1} << (e > 0 ? e - 1 : 0));
}

// One flight of c by s, at most k steps, stopping at `stop`: single steps, and runs where the
// value moves by a constant step of its key.
class Flier {
public:
    Flier(double c, double s, IdealGaz::Step k, double stop) : c_(c), s_(s), k_(k), stop_(stop) {}

    Flown fly()
    {
        while (n_ < k_ && !meets(c_)) {
            if (const auto stays = attempt()) {
                return *stays;
            }
        }
        return {c_, n_};
    }

private:
    // NaN as `stop` is met by nothing.
    bool meets(double v) const { return s_ > 0 ? v >= stop_ : s_ < 0 && v <= stop_; }
    void single()
    {
        c_ = c_ + s_;
        ++n_;
    }
    // Whether the flight goes on from the value of bits b, within the binade of the run.
    bool goesOn(std::uint64_t b, std::uint64_t binade) const
    {
        return n_ < k_ && !meets(c_) && (b & signAndExponent) == binade && inside(b);
    }
    std::optional<Flown> attempt();
    void run(std::uint64_t b2, std::uint64_t bprev);
    std::int64_t upTo(std::int64_t kc, std::int64_t delta, std::int64_t J) const;

    double c_;
    const double s_;
    const IdealGaz::Step k_;
    const double stop_;
    IdealGaz::Step n_ = 0;
};

// A step or two, and the run they start where they make one: the result where the value
// stays for ever.
std::optional<Flown> Flier::attempt()
{
    const std::uint64_t b0 = bitsOf(c_);
    single();
    const double c1 = c_;
    const std::uint64_t b1 = bitsOf(c1);
    if (b1 == b0) {
        return Flown{c1, meets(c1) ? n_ : k_};  // it stays
    }
    const std::uint64_t binade = b1 & signAndExponent;
    if (!goesOn(b1, binade)) {
        return std::nullopt;
    }
    single();
    std::uint64_t b2 = bitsOf(c_);
    if (!goesOn(b2, binade)) {
        return std::nullopt;
    }
    // d = c2 - c1 is exact. Unless s - d is half the spacing u, a tie, it is the step of
    // every value of the grid; at a tie it is once the parity of c1 settles: one value on
    // (claim 8). (2 (s - d) and u are exact: u = 2^(e-52) is a double.)
    const double d = c_ - c1;
    std::uint64_t bprev = b1;
    if (2 * std::abs(s_ - d) == spacingOf(b1)) {
        single();
        const std::uint64_t b3 = bitsOf(c_);
        if (b3 == b2) {
            return Flown{c_, k_};  // a tie that rounds back: it stays
        }
        if (!goesOn(b3, binade)) {
            return std::nullopt;
        }
        bprev = b2;
        b2 = b3;
    }
    run(b2, bprev);
    return std::nullopt;
}

// The run: keys kc + j delta for j = 0 ... J, all within the binade, mantissa >= 1, up to the
// first that meets the stop.
void Flier::run(std::uint64_t b2, std::uint64_t bprev)
{
    const std::int64_t kc = key(b2), delta = kc - key(bprev);
    const auto base = static_cast<std::int64_t>(b2 & exponentBits);
    const bool negative = (b2 & signBit) != 0;
    const std::int64_t lowest = negative ? -(base + mantissaTop) : base + 1;
    const std::int64_t highest = negative ? -(base + 1) : base + mantissaTop;
    std::int64_t J = delta > 0 ? quotient(highest - kc, delta) : quotient(kc - lowest, -delta);
    J = upTo(kc, delta, J < k_ - n_ ? J : k_ - n_);
    c_ = fromKey(kc + J * delta);
    n_ += J;
}

// J, or the first j with kc + j delta at or past the stop where that comes first.
std::int64_t Flier::upTo(std::int64_t kc, std::int64_t delta, std::int64_t J) const
{
    if (stop_ != stop_) {
        return J;
    }
    const std::int64_t ks = key(bitsOf(stop_));
    const std::int64_t end = kc + J * delta;
    if (delta > 0 && ks <= end) {
        return quotient(ks - kc + delta - 1, delta);
    }
    if (delta < 0 && ks >= end) {
        return quotient(kc - ks - delta - 1, -delta);
    }
    return J;
}

}  // namespace

Flown flyOn(double c, double s, IdealGaz::Step k, double stop)
{
    return Flier(c, s, k, stop).fly();
}

double after(double c, double s, IdealGaz::Step k)
{
    return fly(c, s, k, std::numeric_limits<double>::quiet_NaN()).c;
}

}  // namespace flight
