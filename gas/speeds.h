#pragma once

#include "IdealGaz.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

// What the proof of free flight knows of the velocities: the smallest component of each,
// which particles are slow, the largest component, and the cut that follows; and how far from
// 0 any coordinate may be. Velocities change in magnitude only where a force acts, since the
// walls only flip signs, so this holds from one learn() to the next push, which keeps() is
// told of (doc/proof.md, claim 5).
class Speeds {
public:
    static constexpr int N = IdealGaz::N;
    // A component below it is never proven: the force is computed on its particle every step.
    // Far below every drawn speed (a draw is a multiple of 10/32767 ~ 3e-4) and far above
    // what the force gives a component of 0 over a run (1e-43 to 1e-36), so the slow are the
    // components drawn as 0 and nothing else; and a cut set by it would still be a distance
    // of 4e-8 (C / 1e-6 ~ 1.6e-15). Any threshold above 0 is sound (claim 5).
    static constexpr double slowSpeed = 1e-6;

    // Learns it all from the particles' velocities and positions (both current).
    void learn(const IdealGaz::Particles& p);
    void forget() { known_ = false; }
    // Particle i's velocity was pushed to (vx, vy, vz): what is known still holds where it is
    // slow and stays slow, within the largest speed, or keeps its smallest component; else it
    // is forgotten until the next learn() (claims 5, 14). Here, to be inlined into the kick of
    // a step that pushes.
    void keeps(int i, double vx, double vy, double vz)
    {
        const double vminAfter = smallest(vx, vy, vz);
        const bool within = largest(vx, vy, vz) <= vmax_;
        if (vmin_[i] < slowSpeed && vminAfter < slowSpeed && within) {
            vmin_[i] = vminAfter;
            return;
        }
        known_ = known_ && vminAfter == vmin_[i] && within;
    }
    // The extent grown by one step's flight, rounding included: relative room of 4 units of
    // 2^-52 for the roundings of a step's move and of this bound (claim 6).
    void fly()
    {
        constexpr double slack = 0x1p-50;
        extent_ += (vmax_ * IdealGaz::dt + extent_ * slack) * (1 + slack);
    }

    bool known() const { return known_; }
    bool finite() const { return finite_; }        // every velocity and position is finite
    double vmin(int i) const { return vmin_[i]; }  // smallest |component| of i's velocity
    std::span<const int> slow() const              // the particles with a component below slowSpeed
    {
        return {slow_, static_cast<std::size_t>(nslow_)};
    }
    double vmax() const { return vmax_; }      // largest |component|
    double extent() const { return extent_; }  // largest |coordinate|, grown by each flight
    double d2cut() const { return d2cut_; }    // a partner farther (squared) cannot move a fast one
    double dcut() const { return dcut_; }      // its square root, the cut of the pairs' calendar

private:
    static double smallest(double vx, double vy, double vz)
    {
        return std::min({std::abs(vx), std::abs(vy), std::abs(vz)});
    }
    static double largest(double vx, double vy, double vz)
    {
        return std::max({std::abs(vx), std::abs(vy), std::abs(vz)});
    }

    bool known_ = false;
    bool finite_ = false;
    double vmin_[N]{};
    int slow_[N]{};
    int nslow_ = 0;
    double vmax_ = 0;
    double extent_ = 0;
    double d2cut_ = 0;
    double dcut_ = 0;
};
