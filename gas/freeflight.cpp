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

constexpr int N = IdealGaz::N;
constexpr double C = IdealGaz::flightBound;
// Coordinates beyond this could overflow the pass's d2 to infinity, and its force to NaN.
constexpr double reach = 1e150;
constexpr double slack = IdealGaz::FreeFlight::slack;

double smallest(double vx, double vy, double vz)
{
    return std::min({std::abs(vx), std::abs(vy), std::abs(vz)});
}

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

    // z order, by insertion from the last step's: nearly linear, since few particles pass
    // one another in a step. On the way, a lower bound on the gaps of the new order: each
    // gap is met where its later-placed end is placed, and an insertion splits an old gap
    // into two that are met there and then.
    double gap = std::numeric_limits<double>::infinity();
    for (int k = 0; k < N; ++k) {
        const int ok = w.order[k];
        const double zk = z[ok];
        int j = k;
        for (; j > 0 && w.zs[j - 1] > zk; --j) {
            w.zs[j] = w.zs[j - 1];
            w.order[j] = w.order[j - 1];
        }
        w.zs[j] = zk;
        w.order[j] = ok;
        if (j > 0) {
            gap = std::min(gap, zk - w.zs[j - 1]);
        }
        if (j < k) {
            gap = std::min(gap, w.zs[j + 1] - zk);
        }
    }

    std::copy(w.slow, w.slow + w.nslow, w.pushed);
    w.npushed = w.nslow;
    const double dcut = w.dcut;
    if (gap >= dcut) {
        return true;
    }

    // Runs of gaps below dcut: every pair in a run, in 3-D.
    std::fill(std::begin(w.near), std::end(w.near), w.d2cut);
    for (int s = 0; s < N - 1;) {
        if (!(w.zs[s + 1] - w.zs[s] < dcut)) {
            ++s;
            continue;
        }
        int e = s + 1;  // the run is order[s .. e]
        while (e + 1 < N && w.zs[e + 1] - w.zs[e] < dcut) {
            ++e;
        }
        for (int a = s; a <= e; ++a) {
            for (int b = a + 1; b <= e; ++b) {
                const int i = w.order[a], j = w.order[b];
                const double dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
                const double d2 = dx * dx + dy * dy + dz * dz;
                w.near[i] = std::min(w.near[i], d2);
                w.near[j] = std::min(w.near[j], d2);
            }
        }
        for (int a = s; a <= e; ++a) {
            const int i = w.order[a];
            if (w.vmin[i] >= slowSpeed && !(w.near[i] * w.vmin[i] >= C)) {
                if (w.npushed == maxPushed) {
                    return false;
                }
                w.pushed[w.npushed++] = i;
            }
        }
        s = e + 1;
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
        const double before = energyOf(vx[i], vy[i], vz[i]);
        const double vminBefore = w.vmin[i];
        vx[i] += fx[i] / m * dt;
        vy[i] += fy[i] / m * dt;
        vz[i] += fz[i] / m * dt;
        termChanged = termChanged || energyOf(vx[i], vy[i], vz[i]) != before;

        // A slow particle that stays slow, and within the speeds known, moves no cut; any
        // other change is learnt again.
        const double vminAfter = smallest(vx[i], vy[i], vz[i]);
        const double vmaxAfter = std::max({std::abs(vx[i]), std::abs(vy[i]), std::abs(vz[i])});
        if (vminBefore < slowSpeed && vminAfter < slowSpeed && vmaxAfter <= w.vmax) {
            w.vmin[i] = vminAfter;
        } else if (vminAfter != vminBefore || !(vmaxAfter <= w.vmax)) {
            w.speedsKnown = false;
        }
        // The next step sees the new position and velocity: due no later than they say.
        const long step = w.now + quietsteps(i);
        if (w.dueKnown && step < w.due[i]) {
            schedule(i, step);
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
