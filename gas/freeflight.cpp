#include "freeflight.h"

#include "IdealGaz.h"
#include "instruction_sets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

// Free flight, proved step by step.
//
// The pair force is far too weak to change a velocity (its size: pairs.cpp), so a step
// leaves almost every velocity bit for bit as it was, and the pair pass (4950
// square roots and divisions) is almost always work that changes nothing. A step skips it
// only where it proves that it changes nothing: a component v != 0 keeps its bits under a
// kick of at most |v| 2^-55, which holds for every component of particle i when
// d2min_i |v|min_i >= flightBound. d2min_i needs no pair pass: the pairs' calendar
// (windows.h) knows every pair outside its window to be at least the cut apart in z, and
// the few in their window are measured in 3-D. The speeds (speeds.h) are slow below
// slowSpeed, and never proven. The premise: positions and velocities change only in the
// steps the parts watch, and restart() or a full step makes them learn anew. Proof:
// doc/proof.md, claims 1 to 7 (the premise, claim 1; the step, claim 17).
namespace {

constexpr double C = IdealGaz::flightBound;  // claim 4
// Coordinates beyond this could overflow the pass's d2 to infinity, and its force to NaN; a
// velocity beyond it, the reach of a reference in the pairs' calendar (claim 6).
constexpr double reach = 1e150;
// Relative room, 4 units of 2^-52, for the roundings of a step's move and of the bound on
// where the particles may be after it (the extent below; claim 6).
constexpr double slack = 0x1p-50;

// Every particle moved one step, compiled for each instruction set of the pair pass: the same
// sum for each coordinate on every entry, bit for bit, as none fuses a multiply-add.
[[gnu::always_inline]] inline void moveAll(IdealGaz& g)
{
    double *const xa = g.x.get(), *const ya = g.y.get(), *const za = g.z.get();
    const double *const vxa = g.vx.get(), *const vya = g.vy.get(), *const vza = g.vz.get();
#pragma omp simd
    for (int i = 0; i < IdealGaz::N; ++i) {
        xa[i] = IdealGaz::flown(xa[i], vxa[i]);
        ya[i] = IdealGaz::flown(ya[i], vya[i]);
        za[i] = IdealGaz::flown(za[i], vza[i]);
    }
}

using MovePath = instruction_sets::Entry<void(IdealGaz&)>;
constexpr auto movePaths = instruction_sets::list<MovePath, moveAll>();

}  // namespace

// From here on the arrays are the state: the positions an advance() left to the walls'
// calendar are written out first.
void IdealGaz::restart()
{
    settle();
    flight->forget();
}

std::span<const int> IdealGaz::pushed() const { return flight->pushedList(); }

void IdealGaz::step()
{
    advance();
    settle();
}

void IdealGaz::settle()
{
    FreeFlight& w = *flight;
    if (!w.settled) {
        w.walls.settle(*this, w.now);
        w.settled = true;
    }
}

// Prove, push the few, walls, move; or, where the proof declines, the full step. The parts
// this file holds are inlined into it (flatten): a step that finds nothing to do is cheap.
[[gnu::flatten]] void IdealGaz::advance()
{
    impxhigh = impxlow = impylow = impyhigh = impzhigh = impzlow = 0;
    E = 0;
    FreeFlight& w = *flight;
    if (!fullSteps && freeflight()) {
        if (w.npushed > 0) {
            changeforce(w.pushedList());  // in practice a component drawn as 0
        }
        const int turned = w.walls.reflect(*this, w.now, w.zturned);
        for (int u = 0; u < turned; ++u) {
            const int i = w.zturned[u];
            // The walls put z[i] in place.
            w.pairs.retrack(i, z[i], w.now, vz[i] * dt, w.walls.next(i, 2));
            w.quietUntil = 0;  // the next step makes its windows (claim 14)
        }
        Verle(w.pushedList());
    } else {
        w.npushed = 0;  // the full pass pushes every particle alike
        settle();
        changeforce();
        changespeedwall();
        Verle();
        w.forget();
    }
    ++w.now;
}

bool IdealGaz::freeflight()
{
    FreeFlight& w = *flight;
    Speeds& sp = w.speeds;
    w.npushed = 0;
    // Within the quiet stretch the last proof found, the proof is that proof again (below):
    // only the extent moves (claim 13).
    if (w.now < w.quietUntil && !(sp.extent > reach)) {
        sp.extent += (sp.vmax * dt + sp.extent * slack) * (1 + slack);
        return true;
    }
    if (!sp.known || sp.extent > reach) {
        settle();
        sp.learn(*this);
    }
    // From never / 2 on the steps are full: the calendars' sums of steps stay below never
    // (claim 16).
    if (!sp.finite || sp.nslow > maxPushed || sp.extent > reach || sp.vmax > reach ||
        w.now >= never / 2) {
        return false;
    }
    // Where the particles may be after this step's flight, rounding included.
    sp.extent += (sp.vmax * dt + sp.extent * slack) * (1 + slack);

    if (!w.wallsKnown) {
        settle();
        w.wallsKnown = w.walls.rebuild(*this, w.now);
        if (!w.wallsKnown) {
            return false;
        }
    }
    const auto at = [&](int i, int axis) {
        const double* c = axis == 0 ? x.get() : axis == 1 ? y.get() : z.get();
        return w.settled ? c[i] : w.walls.position(i, axis, w.now);
    };
    if (!w.pairs.fits(w.now, sp.dcut)) {
        double zs[N], ss[N];
        Step turn[N];
        for (int i = 0; i < N; ++i) {
            zs[i] = at(i, 2);
            ss[i] = vz[i] * dt;
            turn[i] = w.walls.next(i, 2);
        }
        if (!w.pairs.rebuild(zs, ss, turn, w.now, sp.dcut)) {
            return false;
        }
    }
    if (!w.pairs.open(w.now)) {
        return false;
    }

    std::copy(sp.slow, sp.slow + sp.nslow, w.pushed);
    w.npushed = sp.nslow;

    // The pairs in their window, in 3-D: every other pair is at least dcut apart in z. Each
    // particle of a watched pair is weighed once, at its first pair: near[] is reset as read
    // (claim 7).
    const auto watched = w.pairs.watching();
    for (const auto& p : watched) {
        const double dx = at(p.a, 0) - at(p.b, 0), dy = at(p.a, 1) - at(p.b, 1),
                     dz = at(p.a, 2) - at(p.b, 2);
        const double d2 = dx * dx + dy * dy + dz * dz;
        w.near[p.a] = std::min(w.near[p.a], d2);
        w.near[p.b] = std::min(w.near[p.b], d2);
    }
    bool proven = true;
    for (const auto& p : watched) {
        for (const int i : {p.a, p.b}) {
            const double d2 = w.near[i], v = sp.vmin[i];
            // Listed unless within the cut's proof or its own, NaN included (claim 7).
            if (d2 < sp.d2cut && v >= Speeds::slowSpeed && !(d2 * v >= C)) {
                if (w.npushed == maxPushed) {
                    proven = false;
                } else {
                    w.pushed[w.npushed++] = i;
                }
            }
            w.near[i] = std::numeric_limits<double>::infinity();
        }
    }
    if (proven && w.npushed > 0) {
        settle();  // the force on them needs every position
    }
    // Nobody slow or watched, and nothing new for the pairs: every step proves the same until
    // a window opens or the calendar's horizon comes, unless a reference changes first (a
    // reflection in z, which ends the stretch), or the extent outgrows its reach (claim 13).
    w.quietUntil = proven && w.npushed == 0 ? w.pairs.quietUntil() : 0;  // 0 if watching
    return proven;
}

// The integration step of Verle() where the force acts on `some` particles alone: the
// others' velocities keep their bits (freeflight() proved it), so they are not touched. With
// nobody pushed the positions are left to the walls' calendar, which knows them; with someone
// pushed, whose force needs them all, they are moved here.
void IdealGaz::Verle(std::span<const int> some)
{
    FreeFlight& w = *flight;
    if (some.empty()) {
        w.settled = false;
        if (w.energyKnown && E == 0) {
            E = w.partial[N];  // what the sum below gives with no term changed (claim 15)
            return;
        }
    } else {
        static const MovePath& path = instruction_sets::alongside(
            std::span<const MovePath>(movePaths), pairPaths(), pairPath());
        path.kernel(*this);
    }

    // The energy is the same sum of the same squares unless a term changed, and the sum,
    // taken in particle order, is the same up to the first term that did (claim 15).
    int from = w.energyKnown && E == 0 ? N : 0;
    const Step next = w.now + 1;
    for (const int i : some) {
        const double before[3] = {vx[i], vy[i], vz[i]};
        const double term = energyof(vx[i], vy[i], vz[i]);
        vx[i] = kicked(vx[i], fx[i]);
        vy[i] = kicked(vy[i], fy[i]);
        vz[i] = kicked(vz[i], fz[i]);
        if (energyof(vx[i], vy[i], vz[i]) != term) {
            from = std::min(from, i);
        }
        if (!w.speeds.keeps(i, vx[i], vy[i], vz[i])) {
            w.speeds.known = false;
        }
        // The calendars follow the new velocities from the next step on, where the move of
        // this one has put the particle (claim 14).
        const double after[3] = {vx[i], vy[i], vz[i]};
        const double place[3] = {x[i], y[i], z[i]};
        for (int a = 0; a < 3; ++a) {
            if (after[a] != before[a] || std::signbit(after[a]) != std::signbit(before[a])) {
                w.walls.retrack(i, a, place[a], next, after[a]);
            }
        }
        if (after[2] != before[2]) {
            w.pairs.moved(i, z[i], next, vz[i] * dt, w.walls.next(i, 2));
        }
    }
    // Kept only for sums from E = 0, as a step's are.
    w.energyKnown = E == 0;
    double e = from == 0 ? E : w.partial[from];
    for (int i = from; i < N; ++i) {
        w.partial[i] = e;
        e += energyof(vx[i], vy[i], vz[i]);
    }
    w.partial[N] = e;
    E = e;
}
