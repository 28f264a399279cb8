#pragma once

#include <cstdint>

// The flight of one coordinate between forces: Verle() moves it by the same s = fl(v dt) each
// step, c <- fl(c + s), and these functions give where that leads exactly, many steps at once,
// so that a coordinate need not be moved step by step to be known (flight.cpp says why the
// closed form is exact).
namespace flight {

struct Flown {
    double c;    // the coordinate
    long steps;  // after this many steps
};

// What a coordinate's flights have in common while its speed |s| stays: the run of each
// binade it crosses (flight.cpp), made once and kept, since a reflection only flips s.
struct Memo {
    static constexpr int binades = 16;  // kept by exponent, modulo this: 2^-5 to 2^10 apart
    struct Binade {
        std::uint64_t exponent = 0;  // the binade's exponent field, 0 for none
        std::int64_t D = 0;          // the step, in units of the binade's spacing
        std::int64_t q = 0, r = 0;   // the quotient and remainder of 2^52 - 1 by D
        bool tie = false;            // |s| is D and a half spacings
        void make(std::uint64_t binadeExponent, double x);
    };
    double speed = -1;  // |s|
    Binade binade[binades];
};

// Moves c by s up to k steps (k >= 0), stopping early at the first value that stands at or
// beyond `stop` in the direction of s (c >= stop for s > 0, c <= stop for s < 0; the value
// c itself counts, after 0 steps). So steps < k means the result meets `stop`; steps == k
// means k steps were flown, and the result may or may not meet it.
// A memo, where given, keeps the binades' runs for |s| from one call to the next.
Flown fly(double c, double s, long k, double stop, Memo* memo = nullptr);

// c after k steps.
double after(double c, double s, long k);

}  // namespace flight
