#pragma once

#include "IdealGaz.h"
#include "instruction_sets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

// The pairs' calendar: for each pair of particles, the window of steps in which its gap in z
// may be below a cut, so that the proof of free flight checks in 3-D only the pairs in their
// window (watched) and knows every other pair to be at least the cut apart.
//
// Each particle's z is known from a reference: its place z0 at step t0 and a move S, with
// z(t) within (t - t0) beta of z0 + (t - t0) S as long as every step's actual move stays
// within moveSlack of S (claim 10 of doc/proof.md), until the step in which the walls turn
// it next. A window is made only as far as both references hold: the next reference of
// either particle makes its windows anew (claim 11). The calendar is made by rebuild(); each
// change of a particle's move is told by retrack() (a new reference: a reflection) or moved()
// (a push, which keeps the reference while it stays within moveSlack and meets the walls in
// the same step). Anything else that changes positions or z velocities needs rebuild()
// again. When each is called: claim 14.
class PairCalendar {
public:
    static constexpr int N = IdealGaz::N;
    // A push of a component drawn as 0 moves it far less than this in a whole run, a close
    // pair's kick more: a move that stays within 1e-12 dt of the reference's keeps it.
    // Over a horizon that adds at most
    // 1e-14 x 2^16 ~ 7e-10 to the drift bound of a gap, about the cut itself: the windows
    // stay narrow. Any slack above 0 is sound: it enters the drift bound (claim 10).
    static constexpr double moveSlack = 1e-12 * IdealGaz::dt;
    // Windows are made anew at least this often, so that the drift bounds, which grow with
    // the steps since the references, stay near the cut. Below 2^31, every age is an int
    // (claims 10, 16).
    static constexpr IdealGaz::Step horizon = IdealGaz::Step{1} << 16;

    struct Window {
        IdealGaz::Step step;  // first step of the window
        IdealGaz::Step end;   // last step, or IdealGaz::never
        int a, b;             // the pair
        int va, vb;           // the versions of a's and b's references it was made with
    };

    // Particle a's side of its pairs at step t: its predicted place and move, the part of the
    // cut's bound and of the drift that it adds, and the steps its reference holds.
    struct Reference {
        double z, S, D, beta, L;
    };

    // The room for the windows is taken at once, so a run allocates nothing; its pages are
    // touched only as they fill. The margins are computed by the kernel of `path`, the entry
    // of the instruction set the step runs on: every entry computes the same margins, bit for
    // bit, as none fuses a multiply-add.
    explicit PairCalendar(const IdealGaz::PairPath& path);

    // The first loop of the windows (a's pairs with every b >= from at step t, for the
    // reference of a held in `reference`), which tells the pairs that may have one, compiled for
    // each instruction set (IdealGaz::PairPath::margins): by how much each gap exceeds what the
    // pair can close while both references hold, into beyond[b], and how many are negative.
    using Margins = void(PairCalendar&, int from, IdealGaz::Step t);
    static Margins* marginsFor(instruction_sets::Set set);

    // Every pair anew at step t from the places z and moves fl(vz dt) of the particles then,
    // and the steps in which the walls turn them next, for the cut dcut. False where the
    // room for windows runs out.
    bool rebuild(std::span<const double> z, std::span<const double> s,
                 std::span<const IdealGaz::Step> turn, IdealGaz::Step t, double dcut);
    // Whether the calendar holds at step t for the cut dcut (claims 7, 11).
    bool fits(IdealGaz::Step t, double dcut) const
    {
        return known && dcut <= cut && t - since < horizon;
    }
    void forget() { known = false; }

    // Particle a flies in z from z0 at step t0 with the move S from then on, until the walls
    // turn it in step turn.
    void retrack(int a, double z0, IdealGaz::Step t0, double S, IdealGaz::Step turn);
    // Particle a's move is now s from step t on, where its z is z, and the walls turn it in
    // step turn: a new reference if s left the slack of the old one or turn moved. A push
    // keeps the reference only where claim 10 still holds and its end is the same step
    // (claim 14). Here, to be inlined into the kick of a step that pushes.
    void moved(int a, double z, IdealGaz::Step t, double s, IdealGaz::Step turn)
    {
        if (!(std::abs(s - S[a]) <= moveSlack) || turn != until[a]) {
            retrack(a, z, t, s, turn);
        }
    }

    // At step t: the windows of the particles retracked since the last call, then those that
    // open; the watched pairs that closed or went stale are dropped. False where room runs out
    // (the calendar is then forgotten).
    bool open(IdealGaz::Step t)
    {
        // Most steps: no new reference, no window opening, none watched (claim 11).
        const bool quiet =
            nchanged == 0 && nwatched == 0 && (pending.empty() || pending.front().step > t);
        return quiet || update(t);
    }
    std::span<const Window> watching() const { return {watched, nwatched}; }
    // After open(t): the step until which (exclusive) open() would change nothing, nothing
    // being watched and no reference changing meanwhile; or 0 (claim 13).
    IdealGaz::Step quietUntil() const
    {
        const IdealGaz::Step opens = pending.empty() ? IdealGaz::never : pending.front().step;
        return nchanged == 0 && nwatched == 0 ? std::min(opens, since + horizon) : 0;
    }

private:
    bool windows(int a, int from,
                 IdealGaz::Step t);  // a's pairs with every b >= from, on the calendar
    bool update(IdealGaz::Step t);   // open(t) where something changes
    struct Gap;
    Gap gapOf(const Reference& a, int b, IdealGaz::Step t) const;
    // cppcheck-suppress unusedPrivateFunction ; named as a template argument, marginsFor()
    static void margins(PairCalendar& c, int from, IdealGaz::Step t);
    Reference referenceOf(int a, IdealGaz::Step t) const;
    // The window of a's pair with b, where its margin says it may hold a step: false where
    // room runs out.
    bool window(int a, int b, IdealGaz::Step t);
    bool file(const Window& w, IdealGaz::Step t);  // on the watch or on the calendar
    Margins* margin;
    Reference reference{};  // a's, as windows() works on a's pairs
    void push(const Window& w);

    bool known = false;
    double cut = 0;            // the cut the windows were made for
    IdealGaz::Step since = 0;  // the step in which they were all made
    // The references.
    double z0[N]{};
    IdealGaz::Step t0[N]{};
    double S[N]{};
    double beta[N]{};   // drift bound per step since t0 (windows.cpp)
    double reach[N]{};  // bound on |z| until the horizon
    IdealGaz::Step
        until[N]{};  // the last step the reference holds: the walls turn it then, or never
    int version[N]{};
    int changed[N]{};
    int nchanged = 0;
    bool isChanged[N]{};
    // The windows to come, a heap, the earliest first; entries gone stale stay until they come
    // up. Room for every pair twice over; fuller, the calendar is made anew.
    std::vector<Window> pending;
    static constexpr std::size_t pendingRoom = static_cast<std::size_t>(N) * N;
    Window watched[N]{};       // the pairs in their window: room for N, and fuller the calendar
    std::size_t nwatched = 0;  // is made anew
    // One particle's pairs, as their windows are made: by how much each gap exceeds what the
    // pair can close while both references hold (negative: the cut is in reach).
    double beyond[N]{};
    int candidates = 0;  // how many of them are negative
};
