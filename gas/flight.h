#pragma once

#include "IdealGaz.h"

// The flight of one coordinate between forces: Verle() moves it by the same s = fl(v dt) each
// step, c <- fl(c + s), and these functions give where that leads exactly, many steps at once,
// so that a coordinate need not be moved step by step to be known (why the closed form is
// exact: doc/proof.md, claim 8).
namespace flight {

struct Flown {
    double c;              // the coordinate
    IdealGaz::Step steps;  // after this many steps
};

// Moves c by s up to k steps (k >= 0), stopping early at the first value that stands at or
// beyond `stop` in the direction of s (c >= stop for s > 0, c <= stop for s < 0; the value
// c itself counts, after 0 steps). So steps < k means the result meets `stop`; steps == k
// means k steps were flown, and the result may or may not meet it.
Flown fly(double c, double s, IdealGaz::Step k, double stop);

// c after k steps.
double after(double c, double s, IdealGaz::Step k);

}  // namespace flight
