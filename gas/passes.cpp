#include "IdealGaz.h"
#include "freeflight.h"

#include <algorithm>
#include <cmath>

// A particle whose sphere touches or crosses a wall (the centre within r of it, inclusive)
// and that moves toward the wall has that velocity component reversed; the wall receives
// 2 m |v|. Reflecting only on approach matters: a particle still within r after its
// reflection is moving away, and reversing it again would trap it at the wall and count
// a spurious impulse every step. A component of 0 is left alone.
//
// Particles are not put back inside: one runs on past its contact point by up to |v| dt
// before it turns, so its path between walls is longer than l - 2r by about |v| dt. That
// biases the measured pressure low by order |v| dt / (l - 2r), under 1% in this box.
void IdealGaz::changespeedwall()
{
    for (int i = 0; i < N; ++i) {
        reflect(i);
    }
    flight->dueKnown = false;  // the calendar of changespeedwalldue() is made anew
    ++flight->now;
}

// The six tests of changespeedwall() for particle i alone.
void IdealGaz::reflect(int i)
{
    if (y[i] - r <= 0 && vy[i] < 0) {
        vy[i] = -vy[i];
        impylow += vy[i] * twom;
    }
    if (y[i] + r >= ly && vy[i] > 0) {
        vy[i] = -vy[i];
        impyhigh += vy[i] * twom;
    }
    if (x[i] + r >= lx && vx[i] > 0) {
        vx[i] = -vx[i];
        impxhigh += vx[i] * twom;
    }
    if (x[i] - r <= 0 && vx[i] < 0) {
        vx[i] = -vx[i];
        impxlow += vx[i] * twom;
    }
    if (z[i] + r >= lz && vz[i] > 0) {
        vz[i] = -vz[i];
        impzhigh += vz[i] * twom;
    }
    if (z[i] - r <= 0 && vz[i] < 0) {
        vz[i] = -vz[i];
        impzlow += vz[i] * twom;
    }
}

namespace {

// For how many steps, counted from the one that sees coordinate c, a particle flying at v
// along an axis of length l cannot meet the condition of the wall it approaches: c - r <= 0
// while v < 0, or c + r >= l while v > 0. Each step moves c by fl(v dt), and rounding that
// and the sum moves it by at most 2^-52 (|v| dt + |c|) more, with |c| bounded by X on the
// way to the wall; the conditions' own roundings of c -+ r are within X 2^-53. So the
// count is bounded below with the flight rounded up and the distance rounded down. A
// coordinate or velocity that is NaN meets no condition; the count is then 0 all the same,
// so the exact test runs every step.
long quietSteps(double c, double v, double l, double r)
{
    if (v == 0) {
        return IdealGaz::FreeFlight::never;  // neither condition can hold
    }
    constexpr double dt = IdealGaz::dt, slack = IdealGaz::FreeFlight::slack;
    const double dist = v > 0 ? (l - r) - c : c - r;
    const double X = std::abs(c) + std::abs(l) + std::abs(r) + 1;
    const double flight = std::abs(v) * dt * (1 + slack) + X * slack;
    const double n = (dist - X * slack) / flight * (1 - slack);
    if (!(n >= 1)) {
        return 0;
    }
    constexpr long never = IdealGaz::FreeFlight::never;
    return n < static_cast<double>(never) ? static_cast<long>(n) : never;
}

constexpr auto later = [](const IdealGaz::FreeFlight::Due& a, const IdealGaz::FreeFlight::Due& b) {
    return a.step > b.step;
};

}  // namespace

long IdealGaz::quietsteps(int i) const
{
    return std::min({quietsteps(i, 0), quietsteps(i, 1), quietsteps(i, 2)});
}

long IdealGaz::quietsteps(int i, int axis) const
{
    switch (axis) {
        case 0:
            return quietSteps(x[i], vx[i], lx, r);
        case 1:
            return quietSteps(y[i], vy[i], ly, r);
        default:
            return quietSteps(z[i], vz[i], lz, r);
    }
}

// changespeedwall() by calendar: a particle far from the wall it flies toward cannot meet
// its condition for many steps, bounded below by quietSteps(), so the six tests run only
// for the particles due, in particle order: each wall's sum adds the same terms in the same
// order as the pass over all of them, which the others would leave unchanged.
void IdealGaz::schedule(int i)
{
    FreeFlight& w = *flight;
    const long when = w.due[i] = std::min({w.dueAxis[0][i], w.dueAxis[1][i], w.dueAxis[2][i]});
    if (w.ncalendar == FreeFlight::calendarSize) {  // full of stale entries: made anew
        w.ncalendar = 0;
        for (int j = 0; j < N; ++j) {
            w.calendar[w.ncalendar++] = {w.due[j], j};
        }
        std::make_heap(w.calendar, w.calendar + w.ncalendar, later);
        return;
    }
    w.calendar[w.ncalendar++] = {when, i};
    std::push_heap(w.calendar, w.calendar + w.ncalendar, later);
}

void IdealGaz::changespeedwalldue()
{
    FreeFlight& w = *flight;
    if (!w.dueKnown) {
        w.ncalendar = 0;
        for (int i = 0; i < N; ++i) {
            w.due[i] = w.dueAxis[0][i] = w.dueAxis[1][i] = w.dueAxis[2][i] = w.now;
            w.calendar[w.ncalendar++] = {w.now, i};
        }
        w.dueKnown = true;  // a heap already: every entry is equal
    }
    int dueNow[N];
    int n = 0;
    while (w.ncalendar > 0 && w.calendar[0].step <= w.now) {
        const FreeFlight::Due d = w.calendar[0];
        std::pop_heap(w.calendar, w.calendar + w.ncalendar--, later);
        if (d.step == w.due[d.i]) {
            dueNow[n++] = d.i;
            w.due[d.i] = -1;  // taken: a stale entry of the same step is not taken again
        }
    }
    std::sort(dueNow, dueNow + n);
    for (int u = 0; u < n; ++u) {
        const int i = dueNow[u];
        const double before[3] = {vx[i], vy[i], vz[i]};
        reflect(i);
        w.zvelocity(i, vz[i]);
        // An axis whose step has come, or whose component was reversed, is weighed anew;
        // the others' steps still hold.
        const double after[3] = {vx[i], vy[i], vz[i]};
        for (int a = 0; a < 3; ++a) {
            if (w.dueAxis[a][i] <= w.now || after[a] != before[a]) {
                w.dueAxis[a][i] = w.now + std::max(quietsteps(i, a), 1L);
            }
        }
        schedule(i);
    }
    ++w.now;
}

// Explicit (forward) Euler: move with the velocity v_n the walls left, then accelerate with
// the force F(x_n) of this step's positions, then count the kinetic energy of the new
// velocities. The scheme is first order and not symplectic: a harmonic oscillator stepped
// this way with omega dt = 0.01 gains a factor 1 + (omega dt)^2 in energy per step, 2.7 over
// 10000 steps. Here that does no harm: the force is far too weak to change a velocity, so
// the particles fly straight between the walls, and for free flight Euler is exact.
//
// Each particle's update is independent of the others, so the energy is summed in a second
// loop, in particle order, and the first loop vectorises.
void IdealGaz::Verle()
{
    double *const xa = x.get(), *const ya = y.get(), *const za = z.get();
    double *const vxa = vx.get(), *const vya = vy.get(), *const vza = vz.get();
    const double *const fxa = fx.get(), *const fya = fy.get(), *const fza = fz.get();
#pragma omp simd  // nine separate arrays, no element depends on another
    for (int i = 0; i < N; ++i) {
        xa[i] += vxa[i] * dt;
        ya[i] += vya[i] * dt;
        za[i] += vza[i] * dt;
        vxa[i] += fxa[i] / m * dt;
        vya[i] += fya[i] / m * dt;
        vza[i] += fza[i] / m * dt;
    }
    double e = E;
    for (int i = 0; i < N; ++i) {
        e += ((vxa[i] * vxa[i] + vya[i] * vya[i]) + vza[i] * vza[i]) * m * 0.5;
    }
    // Velocities may have changed in magnitude: what the proof knew of them is learnt again.
    flight->speedsKnown = false;
    flight->dueKnown = false;
    flight->energyKnown = E == 0;
    flight->E = e;
    E = e;
}
