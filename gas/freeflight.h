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
// members in freeflight.cpp) reaches it, and only through the members below, each named for
// what happened; each part is made anew where it is not known, and every full step, or a
// caller's write, forgets them all. The claims cited in gas/ are those of doc/proof.md.
//
// It also owns the one state the gas's arrays x, y, z can be in that no caller may see: in
// cycle() a step may leave its move to the walls' calendar (arraysRead(false)), and the arrays
// then lag until settle() writes out what the calendar knows, for whoever reads them whole
// next: the speeds' or the walls' learning (here), the force on the pushed, the move or a
// full step (advanceProving()), the end of the run (cycle()). Every single coordinate the
// step reads meanwhile, it reads through at(), and the one it turns at a wall, bringUp() puts
// in place.
class IdealGaz::FreeFlight {
public:
    // For the gas whose fields `gas` views, with x, y, z its arrays of the coordinates.
    FreeFlight(const PairPath& path, Step clock, const Particles& gas, double* x, double* y,
               double* z)
        : now_(clock), pairs_(path), gas_(gas), coordinates_{x, y, z}
    {
        std::fill(std::begin(near_), std::end(near_), std::numeric_limits<double>::infinity());
    }

    // The clock: the step the gas is at, ahead of its walls.
    Step now() const { return now_; }
    void stepped() { ++now_; }

    // A full step, or a caller's write: every part is learnt anew from the arrays.
    void forget()
    {
        speeds_.forget();
        wallsKnown_ = energyKnown_ = false;
        quietUntil_ = 0;
        pairs_.forget();
    }

    // The positions. Particle i's coordinate along axis (x, y, z: 0, 1, 2) in step now.
    double at(int i, int axis) const
    {
        return behind_ ? walls_.position(i, axis, now_) : coordinates_[axis][i];
    }
    // Whether this step reads the arrays whole: if so they are written out to step now,
    // where they lag; if not, its move is left to the walls' calendar.
    void arraysRead(bool read)
    {
        if (read) {
            settle();
        } else {
            behind_ = true;
        }
    }
    void settle();  // the arrays written out to step now, where they lag
    // Coordinate q = 3 i + axis, due at its wall in this step, put in its array, where the
    // walls' tests read it.
    void bringUp(int q) { coordinates_[q % 3][q / 3] = walls_.there(q); }

    // Within the quiet stretch the last proof found, the proof is that proof again: only the
    // extent moves (claim 13). False where the proof must be made.
    bool quiet()
    {
        if (now_ < quietUntil_ && !(speeds_.extent() > reach)) {
            speeds_.fly();
            return true;
        }
        return false;
    }
    // The proof's three parts, in order: the speeds, then the calendars, then the pairs in
    // their windows weighed; each false where the step must be full.
    bool knowSpeeds();
    bool knowCalendars(const double (&l)[3], double r);
    bool weighWatched();

    // The particles whose force the last proof could not rule out.
    std::span<const int> pushed() const { return {pushed_, static_cast<std::size_t>(npushed_)}; }
    bool pushes() const { return npushed_ > 0; }
    void pushNobody() { npushed_ = 0; }  // a full step pushes every particle alike
    bool wallsKnown() const { return wallsKnown_; }

    // The coordinates due at their walls in this step, and the calendar they are read from.
    std::span<const int> due() { return walls_.due(now_); }
    const WallCalendar& walls() const { return walls_; }
    // Particle i's component along axis turned by its walls to v, at c: the calendars follow
    // it from the next step on.
    void turned(int i, int axis, double c, double v);
    // Particle i's velocity kicked by its force from `before` to `after`, where the move of
    // this step has put it: the speeds and the calendars follow (claim 14).
    void kicked(int i, const double (&before)[3], const double (&after)[3]);

    // Whether the energy's partial sums fit the velocities but for their signs.
    bool energyKnown() const { return energyKnown_; }
    // The kinetic energy, its partial sums kept from particle `from` on (claim 15); with no
    // term changed, the last sum.
    double energy(int from) { return from == N && energyKnown_ ? partial_[N] : sumEnergy(from); }

private:
    // Coordinates beyond this could overflow the pass's d2 to infinity, and its force to NaN;
    // a velocity beyond it, the reach of a reference in the pairs' calendar (claim 6).
    static constexpr double reach = 1e150;

    bool weigh(int i);
    double sumEnergy(int from);

    Step now_;
    Step quietUntil_ = 0;  // before this step, the last proof holds as it stands (claim 13)
    bool behind_ = false;  // the arrays x, y, z lag behind the walls' calendar
    Speeds speeds_;
    WallCalendar walls_;
    bool wallsKnown_ = false;
    PairCalendar pairs_;
    // The kinetic energy as the last sum left it: partial[i] is the sum of the terms before
    // particle i, partial[N] the whole; known where it fits the velocities but for their signs.
    double partial_[N + 1]{};
    bool energyKnown_ = false;
    int pushed_[N]{};  // the particles whose force the last proof could not rule out
    int npushed_ = 0;
    // The squared distance of each particle's nearest partner in a window, as the proof
    // gathers it; infinite between proofs.
    double near_[N]{};
    const Particles gas_;
    double* const coordinates_[3];
};

// The walls' tests of the coordinates due in this step, each flown on from where its move
// will put it: the calendars follow the new velocity.
inline void IdealGaz::meetWalls()
{
    const auto due = flight->due();
    if (!due.empty()) {
        turnDue(due);
    }
}

// A step of cycle() within the quiet stretch, here so that cycle() runs it without a call:
// the last proof holds as it stands and pushes nobody (claim 13), so the step is the walls
// alone, its move left to the walls' calendar. E stays what the step before set, the last
// sum, which kickFew() would take again with nobody pushed (claim 15): no step of the run
// leaves E otherwise, and nobody else writes it during the run. Every other step, and every
// step() (which writes the arrays out), is advanceProving(), which does the same for such a
// step.
inline void IdealGaz::advance(bool writeOut)
{
    FreeFlight& w = *flight;
    if (writeOut || fullSteps || changed_ || !w.quiet()) {
        advanceProving(writeOut);
        return;
    }
    impxhigh = impxlow = impylow = impyhigh = impzhigh = impzlow = 0;
    w.pushNobody();
    w.arraysRead(false);
    meetWalls();
    w.stepped();
}
