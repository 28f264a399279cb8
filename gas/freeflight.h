#pragma once

#include "IdealGaz.h"

#include <cmath>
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

    double vmin[N];  // smallest |component| of each velocity
    double near[N];  // squared distance of each particle's nearest partner in a window; or more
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
    long declined = 0;         // steps run in full because the proof did not hold

    // The calendar of the pairs: for each pair, the window of steps in which its gap in z may
    // be below dcut, computed with the z velocities vzRef, which hold within vzSlack. A pair
    // in its window is watched, and checked in 3-D. Entries of a particle whose windows were
    // computed anew since (a version behind) are stale.
    struct Window {
        long step;  // first step of the window
        long end;   // last step, or never
        int a, b;
        int va, vb;  // versions of a's and b's windows
    };
    static constexpr double vzSlack = 1e-12;   // a z velocity this near vzRef keeps its windows
    static constexpr long horizon = 1L << 16;  // windows are made anew at least this often
    static constexpr int windowsSize = N * N;  // room for stale entries; then made anew
    Window windows[windowsSize];
    int nwindows = 0;
    double first[N], last[N];  // the windows of one particle's pairs, as they are made
    Window watched[N];
    int nwatched = 0;
    double vzRef[N];
    int version[N]{};
    int changed[N];  // particles whose z velocity left vzRef since their windows were made
    int nchanged = 0;
    bool isChanged[N]{};
    double dcutWindows = 0;     // the dcut the windows were made for
    long windowsSince = 0;      // step in which they were all made
    bool windowsKnown = false;  // the windows fit the positions and velocities

    // Particle i's z velocity is now vz: its windows are made anew if it left vzRef.
    void zvelocity(int i, double vz)
    {
        if (!(std::abs(vz - vzRef[i]) <= vzSlack) && !isChanged[i]) {
            isChanged[i] = true;
            changed[nchanged++] = i;
        }
    }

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
    long due[N];                                // the earliest of the three below
    long dueAxis[3][N];  // the first step in which each axis of each particle may meet one
    Due calendar[calendarSize];
    int ncalendar = 0;
    bool dueKnown = false;  // due and calendar fit the positions and velocities

    std::span<const int> pushedList() const { return {pushed, static_cast<std::size_t>(npushed)}; }
};
