#pragma once

#include "IdealGaz.h"

#include <cmath>

// What kinetic theory predicts for a gas, from its state: the numbers the experiment's two
// pressures are set against, by the tests and by the figure in doc/.
namespace theory {

// Kinetic energy of the gas, sum of m v^2 / 2.
inline double kineticEnergy(const IdealGaz& g)
{
    double e = 0;
    for (int i = 0; i < IdealGaz::N; ++i) {
        e += 0.5 * IdealGaz::m * (g.vx[i] * g.vx[i] + g.vy[i] * g.vy[i] + g.vz[i] * g.vz[i]);
    }
    return e;
}

// The ideal-gas law with the whole box: P = N k T / V and E = (3/2) N k T, so P = 2 E / 3 V.
inline double idealGasPressure(const IdealGaz& g)
{
    return kineticEnergy(g) * 2 / 3 / (g.lx * g.ly * g.lz);
}

// Kinetic theory for this box, as its walls see it. A particle moving along axis a with
// speed |v_a| turns round at the first step in which its centre is within r of a wall while
// it moves toward it: on average half a step's flight, |v_a| dt / 2, past the contact plane,
// a distance it covers out and back. So between two turns it runs l_a - 2r + |v_a| dt, not
// l_a - 2r, and each turn hands 2 m |v_a| to the pair of a-walls (area 2 A_a): a pressure
// m v_a^2 / ((l_a - 2r + |v_a| dt) A_a). The experiment pressure is the mean of the axes.
inline double kineticTheoryPressure(const IdealGaz& g)
{
    constexpr double dt = IdealGaz::dt, m = IdealGaz::m;
    double px = 0, py = 0, pz = 0;
    for (int i = 0; i < IdealGaz::N; ++i) {
        const double ux = std::abs(g.vx[i]), uy = std::abs(g.vy[i]), uz = std::abs(g.vz[i]);
        px += m * ux * ux / (g.lx - 2 * g.r + ux * dt);
        py += m * uy * uy / (g.ly - 2 * g.r + uy * dt);
        pz += m * uz * uz / (g.lz - 2 * g.r + uz * dt);
    }
    return (px / (g.ly * g.lz) + py / (g.lx * g.lz) + pz / (g.lx * g.ly)) / 3;
}

}  // namespace theory
