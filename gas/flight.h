#pragma once

#include "IdealGaz.h"

#include <bit>
#include <cstdint>

// The flight of one coordinate between forces: Verle() moves it by the same s = fl(v dt) each
// step, c <- fl(c + s), and these functions give where that leads exactly, many steps at once,
// so that a coordinate need not be moved step by step to be known (why the closed form is
// exact: doc/proof.md, claim 8).
namespace flight {

struct Flown {
    double c;              // the coordinate
    IdealGaz::Step steps;  // after this many steps
};

// fly(), below, for every flight: out of line, as most flights take a run of steps.
Flown flyOn(double c, double s, IdealGaz::Step k, double stop);

// Moves c by s up to k steps (k >= 0), stopping early at the first value that stands at or
// beyond `stop` in the direction of s (c >= stop for s > 0, c <= stop for s < 0; the value
// c itself counts, after 0 steps). So steps < k means the result meets `stop`; steps == k
// means k steps were flown, and the result may or may not meet it.
inline Flown fly(double c, double s, IdealGaz::Step k, double stop)
{
    // A move that leaves every bit of c as it is (a component the force pushed from 0, say)
    // leaves it so for good: all k steps flown, c where it was, as flyOn() finds it in one
    // step (claim 8). Here, so that the walls' calendar makes such a flight without a call.
    const bool meets = s > 0 ? c >= stop : s < 0 && c <= stop;
    if (k > 0 && !meets && std::bit_cast<std::uint64_t>(c + s) == std::bit_cast<std::uint64_t>(c)) {
        return {c, k};
    }
    return flyOn(c, s, k, stop);
}

// c after k steps.
double after(double c, double s, IdealGaz::Step k);

}  // namespace flight
