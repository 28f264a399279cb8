#pragma once

#include "IdealGaz.h"

#include <span>

// What the proof of free flight knows of the velocities: the smallest component of each,
// which particles are slow, the largest component, and the cut that follows. Velocities
// change in magnitude only where a force acts, since the walls only flip signs, so this holds
// from one learn() to the next push (doc/proof.md, claim 5).
struct Speeds {
    static constexpr int N = IdealGaz::N;
    // A component below it is never proven: the force is computed on its particle every step.
    // Far below every drawn speed (a draw is a multiple of 10/32767 ~ 3e-4) and far above
    // what the force gives a component of 0 over a run (1e-43 to 1e-36), so the slow are the
    // components drawn as 0 and nothing else; and a cut set by it would still be a distance
    // of 4e-8 (C / 1e-6 ~ 1.6e-15). Any threshold above 0 is sound (claim 5).
    static constexpr double slowSpeed = 1e-6;

    // Learns it all from the gas's velocities and positions (both current).
    void learn(const IdealGaz& g);
    // Particle i's velocity was pushed from before to (vx, vy, vz): true where what is known
    // still holds (a slow particle that stays slow, within the largest speed), false where
    // learn() is needed (claims 5, 14).
    bool keeps(int i, double vx, double vy, double vz);

    bool known = false;
    bool finite = false;  // every velocity and position is finite
    double vmin[N]{};     // smallest |component| of each velocity
    int slow[N]{};        // the particles with a component below slowSpeed
    int nslow = 0;
    double vmax = 0;    // largest |component|
    double extent = 0;  // largest |coordinate|, grown by each step's flight
    double d2cut = 0;   // a partner farther than this (squared) cannot move a fast particle
    double dcut = 0;    // its square root, the cut of the pairs' calendar

    std::span<const int> slowList() const { return {slow, static_cast<std::size_t>(nslow)}; }
};
