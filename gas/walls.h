#pragma once

#include "IdealGaz.h"
#include "flight.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

// The walls' calendar. Between forces a coordinate flies c <- fl(c + s) with a fixed
// s = fl(v dt), so where it is at any later step, and the first step in which it meets its
// wall's test, have exact closed forms (flight.h). The calendar keeps each coordinate as such
// a flight from its last change, and the step of its next reflection: the walls' tests run
// only where they hold, and the positions are moved only when someone needs them.
//
// Its knowledge is made by rebuild(), from the particles and the box, and kept by retrack()
// for every change of a velocity, a reflection's included: the calendar tells which
// coordinates are due (due()), the step turns them and tells it their new flights. Anything
// else that changes positions, velocities, the box or r needs rebuild() again. Why it reflects
// what the pass over every particle reflects: doc/proof.md, claim 9; when it is told: claim 14.
class WallCalendar {
public:
    static constexpr int N = IdealGaz::N;

    // Every coordinate anew from the particles, which hold step n ahead of its walls, in the
    // box of edges l (x, y, z) for particles of radius r. False where a wall's plane cannot be
    // found (a box or radius that is not finite, say).
    bool rebuild(const IdealGaz::Particles& p, const double (&l)[3], double r, IdealGaz::Step n);

    // The coordinate along axis (x, y, z: 0, 1, 2) of particle i at step n, no earlier than
    // its last change.
    double position(int i, int axis, IdealGaz::Step n) const;

    // The step of the next reflection of particle i along axis, or IdealGaz::never.
    IdealGaz::Step next(int i, int axis) const { return at[3 * i + axis].due; }
    // Where coordinate q = 3 i + axis is in the step of its next reflection.
    double there(int q) const { return at[q].there; }
    // Whether no place meets both walls' tests along axis: then a coordinate due meets the
    // test of the wall it flies toward, and only that one (claim 9).
    bool apart(int axis) const { return apart_[axis]; }

    // Particle i's component along axis flies with v from step n on, from c (where it is at
    // step n, ahead of that step's walls).
    void retrack(int i, int axis, double c, IdealGaz::Step n, double v);

    // The coordinates q = 3 i + axis due in step n, in particle order, so that each wall's sum
    // adds the terms of changespeedwall() in its order (the other coordinates meet no test);
    // valid until the next due(). Most steps: none.
    std::span<const int> due(IdealGaz::Step n)
    {
        const int h = head(n);
        return link[h].after == h ? std::span<const int>{} : gather(n);
    }

private:
    static constexpr int coordinates = 3 * N;  // coordinate q = 3 i + axis
    // Steps in one turn of the wheel below. A coordinate's reflections come some 100 to
    // 10000 steps apart here; one due beyond a turn is passed over once a turn: in seed 1,
    // 1018 such looks in a run against its 10609 reflections.
    static constexpr int buckets = 1024;
    void insert(int q);
    void remove(int q);
    std::span<const int> gather(IdealGaz::Step n);
    int ready[coordinates]{};  // the coordinates due, as gather() found them
    // The node of the ring of step n (n >= 0, as every step of the clock is).
    static int head(IdealGaz::Step n)
    {
        return coordinates + static_cast<int>(static_cast<std::uint64_t>(n) % buckets);
    }
    void alone(int node) { link[node] = {node, node}; }

    double plane[3][2]{};  // per axis, the last c that meets the low wall's test, the first the
                           // high one's
    // The last flight of a coordinate toward one wall, by the bits of its start and move;
    // steps is never where it met no wall. Between two walls a speed that stays mostly
    // starts each flight where it started two before: the flight up from the low wall
    // retraces the one down to it. In seed 1, 10032 of a run's 10901 flights are repeats.
    struct Flight {
        std::uint64_t from = 0, move = 0;  // a move of 0 bits is never flown
        IdealGaz::Step steps = IdealGaz::never;
        double there = 0;
    };
    // A coordinate's flight from its last change, and its next reflection.
    struct Coordinate {
        double from = 0;                       // the coordinate at the step of its last change
        IdealGaz::Step since = 0;              // that step
        double move = 0;                       // its move each step, fl(v dt)
        IdealGaz::Step due = IdealGaz::never;  // the step of its next reflection, or never
        double there = 0;                      // where it is then
    };
    Coordinate at[coordinates];
    // Each coordinate's last flight toward each wall (index: move > 0), a cache line apiece.
    struct alignas(64) Flights {
        Flight toward[2];
    };
    Flights last[coordinates];
    // The wheel: a ring of the coordinates due in each step modulo `buckets`, one due further
    // on waiting in its ring for its turn. Node q < coordinates is coordinate q, node
    // coordinates + b the head of ring b; a coordinate in no ring is a ring of its own.
    struct Link {
        int after, before;
    };
    Link link[coordinates + buckets]{};
    bool apart_[3]{};
};

// The calendar's work of every reflection, defined here so that the step that turns a
// coordinate inlines it.

// The first step from n on whose test holds: only the wall v flies toward can be met while v
// keeps its sign. A move that rounds to 0 (a component so small that v dt underflows) leaves c
// where it is, meeting the test at once or never (claim 9).
inline void WallCalendar::retrack(int i, int axis, double c, IdealGaz::Step n, double v)
{
    const int q = 3 * i + axis;
    remove(q);
    Coordinate& k = at[q];
    const double s = v * IdealGaz::dt;
    k.from = c;
    k.since = n;
    k.move = s;
    const double stop = plane[axis][v > 0];
    // Whether it already stands at or beyond the plane of the wall it flies toward, in
    // numbers: the direction is as often one way as the other, and a branch on it is missed.
    const int up = static_cast<int>(v > 0), down = static_cast<int>(v < 0);
    const int above = static_cast<int>(c >= stop), below = static_cast<int>(c <= stop);
    const bool meets = ((up & above) | (down & below)) != 0;
    if (meets || s == 0) {
        k.due = meets ? n : IdealGaz::never;
        k.there = c;
    } else {
        // A flight is a function of its start and its move alone, so one that starts as the
        // last one in its direction did ends as it did (claims 8, 9).
        Flight& f = last[q].toward[s > 0];
        const auto from = std::bit_cast<std::uint64_t>(c), move = std::bit_cast<std::uint64_t>(s);
        if (((f.from ^ from) | (f.move ^ move)) != 0 || !(f.steps < IdealGaz::never - n)) {
            const flight::Flown flown = flight::fly(c, s, IdealGaz::never - n, stop);
            const bool met = s > 0 ? flown.c >= stop : flown.c <= stop;
            f = {from, move, met ? flown.steps : IdealGaz::never, flown.c};
        }
        k.due = f.steps < IdealGaz::never ? n + f.steps : IdealGaz::never;  // never, not beyond
        k.there = f.there;
    }
    insert(q);
}

inline void WallCalendar::insert(int q)
{
    if (at[q].due >= IdealGaz::never) {
        return;
    }
    const int h = head(at[q].due), first = link[h].after;
    link[q] = {first, h};
    link[h].after = q;
    link[first].before = q;
}

inline void WallCalendar::remove(int q)
{
    const Link k = link[q];
    link[k.before].after = k.after;
    link[k.after].before = k.before;
    alone(q);
    at[q].due = IdealGaz::never;
}

inline std::span<const int> WallCalendar::gather(IdealGaz::Step n)
{
    const int h = head(n), first = link[h].after;
    int nready = 0;
    for (int q = first; q != h; q = link[q].after) {
        if (at[q].due == n) {
            // In particle order, by insertion: a step has a few at most. (A particle's axes
            // meet separate sums.)
            int u = nready++;
            for (; u > 0 && ready[u - 1] > q; --u) {
                ready[u] = ready[u - 1];
            }
            ready[u] = q;
        }
    }
    return {ready, static_cast<std::size_t>(nready)};
}
