#include "freeflight.h"

#include "IdealGaz.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

// Free flight, proved step by step.
//
// The pair force is kq2 / d^2 with kq2 ~ 2.3e-40: over a step it changes a velocity by
// about 1e-40, some 25 orders of magnitude below the last place of a component of order 1.
// So a step leaves almost every velocity bit for bit as it was, and the pair pass (4950
// square roots and divisions) is almost always work that changes nothing. A step skips it
// only where this proof shows that it changes nothing:
//
//  1. For v != 0 with 2^e <= |v| < 2^(e+1), the nearest other doubles lie at least
//     2^(e-53) away (the gap below a power of two), so with round-to-nearest any
//     |b| <= |v| 2^-55 gives fl(v + b) = v, with no tie. A component of 0 is never provable.
//  2. The force the pass computes on particle i, each component, is at most
//     (1 + g) sum_j kq2 / d2_ij <= (1 + g) (N - 1) kq2 / d2min, with g ~ 1.5e-14 from the
//     pass's own roundings over N - 1 terms (its floor on d2 only lowers a force). Rounding
//     f / m and then * dt is monotone, and a result among the subnormals rounds to 0 when it
//     lies below half the spacing it would have to reach.
//  3. Together, with a factor 2 that covers 1 + g, the two roundings of the update and those
//     of this test itself: every component of particle i keeps its bits when
//     d2min_i |v|min_i >= flightBound = 2 2^55 (N - 1) kq2 dt / m (about 1.64e-21).
//
// d2min_i needs no pair pass. Particles sorted by z (kept by insertion from the last step's
// order: they seldom pass one another) have two partners closer than dcut only where the
// gaps in z between them are all below dcut; such runs, rare, are checked pair by pair in
// 3-D. Every other partner is at least dcut away. |v|min changes only in a step that changes
// a velocity's magnitude: the walls flip signs.

namespace {

constexpr double C = IdealGaz::flightBound;
// Coordinates beyond this could overflow the pass's d2 to infinity, and its force to NaN.
constexpr double reach = 1e150;
constexpr double slack = IdealGaz::FreeFlight::slack;

double smallest(double vx, double vy, double vz)
{
    return std::min({std::abs(vx), std::abs(vy), std::abs(vz)});
}

constexpr auto later = [](const IdealGaz::FreeFlight::Window& p,
                          const IdealGaz::FreeFlight::Window& q) { return p.step > q.step; };

// The term each particle adds to the kinetic energy, as Verle() sums it.
double energyOf(double vx, double vy, double vz)
{
    return ((vx * vx + vy * vy) + vz * vz) * IdealGaz::m * 0.5;
}

}  // namespace

void IdealGaz::restart()
{
    flight->speedsKnown = false;
    flight->energyKnown = false;
    flight->dueKnown = false;
}

void IdealGaz::step()
{
    impxhigh = impxlow = impylow = impyhigh = impzhigh = impzlow = 0;
    E = 0;

    if (!fullSteps && freeflight()) {
        changeforce(flight->pushedList());  // in practice a component drawn as 0, or nobody
        changespeedwalldue();
        Verle(flight->pushedList());
    } else {
        flight->declined += static_cast<long>(!fullSteps);
        changeforce();
        changespeedwall();
        Verle();
    }
}

// What the proof knows of the velocities and positions, learnt again.
void IdealGaz::learnspeeds()
{
    FreeFlight& w = *flight;
    w.speedsKnown = true;
    w.nslow = 0;
    w.vmax = 0;
    w.extent = 0;
    double vfast = std::numeric_limits<double>::infinity();
    bool finite = true;
    for (int i = 0; i < N; ++i) {
        finite = finite && std::isfinite(vx[i]) && std::isfinite(vy[i]) && std::isfinite(vz[i]) &&
                 std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(z[i]);
        const double v = w.vmin[i] = smallest(vx[i], vy[i], vz[i]);
        w.vmax = std::max({w.vmax, std::abs(vx[i]), std::abs(vy[i]), std::abs(vz[i])});
        w.extent = std::max({w.extent, std::abs(x[i]), std::abs(y[i]), std::abs(z[i])});
        if (v < slowSpeed) {
            w.slow[w.nslow++] = i;
        } else {
            vfast = std::min(vfast, v);
        }
    }
    w.hopeless = !finite;
    for (int i = 0; i < N; ++i) {
        w.zvelocity(i, vz[i]);  // after full steps: velocities flipped or pushed
    }
    // The cut is set by the slowest fast particle, so that each of them passes when no
    // partner is within it: rounded up until the test below holds for that particle.
    w.d2cut = C / vfast;
    while (w.d2cut * vfast < C) {
        w.d2cut = std::nextafter(w.d2cut, 2 * w.d2cut);
    }
    w.dcut = std::sqrt(w.d2cut);
}

bool IdealGaz::freeflight()
{
    FreeFlight& w = *flight;
    w.npushed = 0;
    if (!w.speedsKnown || w.extent > reach) {
        learnspeeds();
    }
    if (w.hopeless || w.nslow > maxPushed || w.extent > reach) {
        return false;
    }
    // Where the particles may be after this step's flight, rounding included.
    w.extent += (w.vmax * dt + w.extent * slack) * (1 + slack);

    if (!w.windowsKnown || w.dcut > w.dcutWindows ||
        w.now - w.windowsSince >= FreeFlight::horizon) {
        if (!makewindows()) {
            return false;
        }
    }
    // Particles whose z velocity changed: their windows anew.
    for (int u = 0; u < w.nchanged; ++u) {
        const int a = w.changed[u];
        w.isChanged[a] = false;
        ++w.version[a];
        w.vzRef[a] = vz[a];
        if (!windows(a, 0)) {
            w.nchanged = 0;
            return false;
        }
    }
    w.nchanged = 0;

    // Windows that open now.
    while (w.nwindows > 0 && w.windows[0].step <= w.now) {
        const FreeFlight::Window p = w.windows[0];
        std::pop_heap(w.windows, w.windows + w.nwindows--, later);
        if (p.va == w.version[p.a] && p.vb == w.version[p.b]) {
            if (w.nwatched == N) {
                w.windowsKnown = false;
                return false;
            }
            w.watched[w.nwatched++] = p;
        }
    }

    std::copy(w.slow, w.slow + w.nslow, w.pushed);
    w.npushed = w.nslow;

    // Watched pairs, in 3-D: the rest are at least dcut apart in z.
    for (int u = 0; u < w.nwatched;) {
        const FreeFlight::Window p = w.watched[u];
        if (p.end < w.now || p.va != w.version[p.a] || p.vb != w.version[p.b]) {
            w.watched[u] = w.watched[--w.nwatched];
            continue;
        }
        const double dx = x[p.a] - x[p.b], dy = y[p.a] - y[p.b], dz = z[p.a] - z[p.b];
        const double d2 = dx * dx + dy * dy + dz * dz;
        w.near[p.a] = std::min(w.near[p.a], d2);
        w.near[p.b] = std::min(w.near[p.b], d2);
        ++u;
    }
    // Each particle of a watched pair once, at its first pair: near[] is reset as it is read.
    bool proven = true;
    for (int u = 0; u < w.nwatched; ++u) {
        for (const int i : {w.watched[u].a, w.watched[u].b}) {
            if (w.near[i] < w.d2cut && w.vmin[i] >= slowSpeed && !(w.near[i] * w.vmin[i] >= C)) {
                if (w.npushed == maxPushed) {
                    proven = false;
                } else {
                    w.pushed[w.npushed++] = i;
                }
            }
            w.near[i] = std::numeric_limits<double>::infinity();
        }
    }
    return proven;
}

// The steps, counted from now, in which the gap in z of particle a and each other from
// `from` on may be below dcut, as long as their z velocities stay within vzSlack of vzRef;
// on the calendar. Each step moves z by fl(vz dt); rounding that sum moves it
// by at most 2^-53 |z| more, and a velocity within vzSlack by at most vzSlack dt more. So
// the gap u + k g, with u the gap now and g the difference of the moves, is off by at most
// k delta, delta the sum of those bounds for both, with |z| bounded over the horizon; the
// gap is below D = dcut (rounded up, with the rounding of u) only where
// |u + k g| < D + k delta: for lo < k < hi, which rounds outward to the whole steps
// first ... last. A pair closing in z has such a window at its crossing, but only some
// 1e-8 of a step wide: it almost never holds a whole step.
bool IdealGaz::windows(int a, int from)
{
    FreeFlight& w = *flight;
    constexpr double vzSlack = FreeFlight::vzSlack, inf = std::numeric_limits<double>::infinity();
    constexpr double horizon = FreeFlight::horizon;
    // Every particle's velocity is within vzSlack of its vzRef, a's equal to it.
    const double za = z[a], sa = w.vzRef[a] * dt, D0 = w.dcutWindows * (1 + slack);
    const double *const za_ = z.get(), *const vz_ = w.vzRef;
    double* const first = w.first;
    double* const last = w.last;
#pragma omp simd
    for (int b = from; b < N; ++b) {
        const double sb = vz_[b] * dt;
        const double u = std::abs(za - za_[b]);
        const double g = za >= za_[b] ? sa - sb : sb - sa;  // > 0: apart, < 0: closing
        const double reachZ = std::max(std::abs(za), std::abs(za_[b])) +
                              horizon * (std::abs(sa) + std::abs(sb) + 2 * vzSlack * dt) + 1;
        const double delta = (0x1p-51 * (reachZ + std::abs(sa) + std::abs(sb)) +
                              0x1p-52 * std::abs(g) + 2 * vzSlack * dt) *
                             (1 + slack);
        const double D = D0 + 0x1p-52 * u;
        const bool apart = g > delta, closing = g < -delta;
        const double lo = apart ? -inf : (u - D) / (std::abs(g) + delta);
        const double hi = apart ? (D - u) / (g - delta) : closing ? (u + D) / (-g - delta) : inf;
        first[b] = lo <= 0 ? 0 : std::floor(lo * (1 - slack)) + 1;
        last[b] = hi >= horizon ? inf : std::ceil(hi * (1 + slack)) - 1;
    }
    for (int b = from; b < N; ++b) {
        if (b == a || !(first[b] <= last[b] && first[b] <= horizon)) {
            continue;
        }
        const long end = last[b] == inf ? FreeFlight::never : w.now + static_cast<long>(last[b]);
        const FreeFlight::Window p{
            w.now + static_cast<long>(first[b]), end, a, b, w.version[a], w.version[b]};
        if (p.step <= w.now) {
            if (w.nwatched == N) {
                w.windowsKnown = false;
                return false;
            }
            w.watched[w.nwatched++] = p;
        } else {
            if (w.nwindows == FreeFlight::windowsSize) {
                w.windowsKnown = false;
                return false;
            }
            w.windows[w.nwindows++] = p;
            std::push_heap(w.windows, w.windows + w.nwindows, later);
        }
    }
    return true;
}

// Every pair's window, made anew.
bool IdealGaz::makewindows()
{
    FreeFlight& w = *flight;
    w.nwindows = w.nwatched = w.nchanged = 0;
    w.dcutWindows = w.dcut;
    w.windowsSince = w.now;
    w.windowsKnown = true;
    for (int i = 0; i < N; ++i) {
        w.vzRef[i] = vz[i];
        w.isChanged[i] = false;
        ++w.version[i];
    }
    for (int a = 0; a < N - 1; ++a) {
        if (!windows(a, a + 1)) {
            return false;
        }
    }
    return true;
}

// The integration step of Verle() where the force acts on `some` particles alone: the
// others' velocities keep their bits (freeflight() proved it), so they are not touched.
void IdealGaz::Verle(std::span<const int> some)
{
    FreeFlight& w = *flight;
    double *const xa = x.get(), *const ya = y.get(), *const za = z.get();
    const double *const vxa = vx.get(), *const vya = vy.get(), *const vza = vz.get();
#pragma omp simd
    for (int i = 0; i < N; ++i) {
        xa[i] += vxa[i] * dt;
        ya[i] += vya[i] * dt;
        za[i] += vza[i] * dt;
    }

    // The energy is the same sum of the same squares unless a term changed.
    bool termChanged = false;
    for (const int i : some) {
        const double before[3] = {vx[i], vy[i], vz[i]};
        const double term = energyOf(vx[i], vy[i], vz[i]);
        const double vminBefore = w.vmin[i];
        vx[i] += fx[i] / m * dt;
        vy[i] += fy[i] / m * dt;
        vz[i] += fz[i] / m * dt;
        termChanged = termChanged || energyOf(vx[i], vy[i], vz[i]) != term;

        // A slow particle that stays slow, and within the speeds known, moves no cut; any
        // other change is learnt again.
        const double vminAfter = smallest(vx[i], vy[i], vz[i]);
        const double vmaxAfter = std::max({std::abs(vx[i]), std::abs(vy[i]), std::abs(vz[i])});
        if (vminBefore < slowSpeed && vminAfter < slowSpeed && vmaxAfter <= w.vmax) {
            w.vmin[i] = vminAfter;
        } else if (vminAfter != vminBefore || !(vmaxAfter <= w.vmax)) {
            w.speedsKnown = false;
        }
        w.zvelocity(i, vz[i]);
        // The next step sees the new position and velocity: an axis whose component changed
        // is due no later than they say.
        if (w.dueKnown) {
            const double changed[3] = {vx[i] - before[0], vy[i] - before[1], vz[i] - before[2]};
            bool earlier = false;
            for (int a = 0; a < 3; ++a) {
                if (changed[a] != 0) {
                    const long when = w.now + quietsteps(i, a);
                    earlier = earlier || when < w.due[i];
                    w.dueAxis[a][i] = std::min(w.dueAxis[a][i], when);
                }
            }
            if (earlier) {
                schedule(i);
            }
        }
    }
    if (termChanged || !w.energyKnown) {
        double e = E;
        for (int i = 0; i < N; ++i) {
            e += energyOf(vx[i], vy[i], vz[i]);
        }
        w.energyKnown = E == 0;
        w.E = e;
        E = e;
    } else {
        E += w.E;
    }
}
