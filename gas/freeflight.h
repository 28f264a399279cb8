#pragma once

#include "IdealGaz.h"
#include "speeds.h"
#include "walls.h"
#include "windows.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>

// What the step keeps from one step to the next: the proof's knowledge of the speeds, the
// walls' calendar (which also knows where every coordinate is), the pairs' calendar, the
// energy of the last full sum, and the clock they all count in. Only the step (IdealGaz's own
// members in freeflight.cpp) reads or writes it; each part is made anew where it is not
// known, and every full step, or a caller's write, forgets them all. The claims cited in gas/
// are those of doc/proof.md.
struct IdealGaz::FreeFlight {
    explicit FreeFlight(const PairPath& path, Step clock) : now(clock), pairs(path)
    {
        std::fill(std::begin(near), std::end(near), std::numeric_limits<double>::infinity());
    }

    Step now;             // the step the gas is at, ahead of its walls: the one clock of the parts
    Step quietUntil = 0;  // before this step, the last proof holds as it stands (claim 13)
    bool settled = true;  // the arrays x, y, z hold the positions of step `now`
    Speeds speeds;
    WallCalendar walls;
    bool wallsKnown = false;
    PairCalendar pairs;
    // The kinetic energy as the last sum left it: partial[i] is the sum of the terms before
    // particle i, partial[N] the whole; known where it fits the velocities but for their signs.
    double partial[N + 1]{};
    bool energyKnown = false;
    int pushed[N]{};  // the particles whose force the last proof could not rule out
    int npushed = 0;
    // The squared distance of each particle's nearest partner in a window, as the proof
    // gathers it; infinite between proofs.
    double near[N]{};

    std::span<const int> pushedList() const { return {pushed, static_cast<std::size_t>(npushed)}; }
    void forget()
    {
        speeds.forget();
        wallsKnown = energyKnown = false;
        quietUntil = 0;
        pairs.forget();
    }
};
