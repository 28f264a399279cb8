#pragma once

#include "IdealGaz.h"

#include <cstddef>
#include <limits>
#include <span>

// What the proof of free flight keeps from one step to the next. Velocities change in
// magnitude only where a force is applied, so what it knows of them (the smallest component
// of each, the largest, the kinetic energy, the step in which each may next reach a wall)
// holds until then: the walls only flip signs.
struct IdealGaz::FreeFlight {
    static constexpr double slack = 0x1p-50;  // relative room for a few roundings: 4 units of 2^-52
    static constexpr long never = std::numeric_limits<long>::max() / 2;  // a step no run reaches

    int order[N];    // particles by z, as sorted in the last step
    double zs[N];    // their z, in that order
    double vmin[N];  // smallest |component| of each velocity
    double near[N];  // squared distance within which each particle has no partner
    int slow[N];     // particles with a component below slowSpeed: never proven
    int nslow = 0;
    int pushed[N];  // the particles the last freeflight() could not prove
    int npushed = 0;
    double d2cut = 0;          // a partner farther than this (squared) cannot move a fast particle
    double dcut = 0;           // its square root, against the gaps in z
    double vmax = 0;           // largest |component|
    double extent = 0;         // bound on every |coordinate|, grown by each step's flight
    bool speedsKnown = false;  // the fields above fit the velocities and positions
    bool hopeless = false;     // a velocity or position that is not finite: full steps

    double E = 0;              // the kinetic energy of the last full sum
    bool energyKnown = false;  // E fits the velocities but for their signs

    // The calendar of the walls: the first step in which each particle may meet a wall's
    // condition, and the same as a heap, earliest first. An entry whose step is no longer
    // its particle's is stale and dropped when it comes up.
    struct Due {
        long step;
        int i;
    };
    static constexpr int calendarSize = 4 * N;  // room for stale entries; then made anew
    long now = 0;                               // steps flown by the calendar
    long due[N];
    Due calendar[calendarSize];
    int ncalendar = 0;
    bool dueKnown = false;  // due and calendar fit the positions and velocities

    std::span<const int> pushedList() const { return {pushed, static_cast<std::size_t>(npushed)}; }
};
