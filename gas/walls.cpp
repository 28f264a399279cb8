#include "walls.h"

#include "flight.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

double* coordinate(IdealGaz& g, int axis)
{
    return axis == 0 ? g.x.get() : axis == 1 ? g.y.get() : g.z.get();
}

const double* coordinate(const IdealGaz& g, int axis)
{
    return axis == 0 ? g.x.get() : axis == 1 ? g.y.get() : g.z.get();
}

const double* velocity(const IdealGaz& g, int axis)
{
    return axis == 0 ? g.vx.get() : axis == 1 ? g.vy.get() : g.vz.get();
}

// The walls' tests, fl(c - r) <= 0 and fl(c + r) >= l, each rise or fall with c (rounding is
// monotone), so each holds exactly on one side of a plane: the last double that meets the low
// test, the first that meets the high one. Each is found by stepping from the exact plane's
// rounding, a few doubles at most for any box of ordinary size; NaN where that fails.
double lowPlane(double r)
{
    double c = r;
    for (int tries = 0; tries < 64 && std::isfinite(c); ++tries) {
        if (c - r <= 0) {
            const double above = std::nextafter(c, inf);
            if (!(above - r <= 0)) {
                return c;
            }
            c = above;
        } else {
            c = std::nextafter(c, -inf);
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double highPlane(double l, double r)
{
    double c = l - r;
    for (int tries = 0; tries < 64 && std::isfinite(c); ++tries) {
        if (c + r >= l) {
            const double below = std::nextafter(c, -inf);
            if (!(below + r >= l)) {
                return c;
            }
            c = below;
        } else {
            c = std::nextafter(c, inf);
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

bool WallCalendar::rebuild(const IdealGaz& g, long n)
{
    const double l[3] = {g.lx, g.ly, g.lz};
    for (int a = 0; a < 3; ++a) {
        plane[a][0] = lowPlane(g.r);
        plane[a][1] = highPlane(l[a], g.r);
        if (std::isnan(plane[a][0]) || std::isnan(plane[a][1])) {
            return false;
        }
    }
    std::fill(std::begin(head), std::end(head), -1);
    for (int a = 0; a < 3; ++a) {
        const double *const c = coordinate(g, a), *const v = velocity(g, a);
        for (int i = 0; i < N; ++i) {
            due[3 * i + a] = never;  // in no bucket yet
            retrack(i, a, c[i], n, v[i]);
        }
    }
    return true;
}

double WallCalendar::position(int i, int axis, long n) const
{
    const int q = 3 * i + axis;
    return flight::after(from[q], move[q], n - since[q]);
}

// The first step from n on whose test holds: only the wall v flies toward can be met while v
// keeps its sign. A move that rounds to 0 (a component so small that v dt underflows) leaves c
// where it is, meeting the test at once or never.
void WallCalendar::retrack(int i, int axis, double c, long n, double v)
{
    const int q = 3 * i + axis;
    remove(q);
    const double s = v * IdealGaz::dt;
    from[q] = c;
    since[q] = n;
    move[q] = s;
    const double stop = v > 0 ? plane[axis][1] : plane[axis][0];
    const bool meets = v > 0 ? c >= stop : v < 0 && c <= stop;
    if (meets || s == 0) {
        due[q] = meets ? n : never;
        there[q] = c;
    } else {
        const flight::Flown f = flight::fly(c, s, never - n, stop);
        const bool met = s > 0 ? f.c >= stop : f.c <= stop;
        due[q] = met ? n + f.steps : never;
        there[q] = f.c;
    }
    insert(q);
}

void WallCalendar::insert(int q)
{
    if (due[q] >= never) {
        return;
    }
    const int b = static_cast<int>(due[q] % buckets);
    before[q] = -1;
    after[q] = head[b];
    if (head[b] >= 0) {
        before[head[b]] = q;
    }
    head[b] = q;
}

void WallCalendar::remove(int q)
{
    if (due[q] >= never) {
        return;
    }
    if (before[q] >= 0) {
        after[before[q]] = after[q];
    } else {
        head[due[q] % buckets] = after[q];
    }
    if (after[q] >= 0) {
        before[after[q]] = before[q];
    }
    due[q] = never;
}

int WallCalendar::reflect(IdealGaz& g, long n, int* zturned)
{
    int q = head[n % buckets];
    if (q < 0) {
        return 0;  // most steps: no coordinate is due in this turn of the wheel
    }
    int ready[coordinates];
    int nready = 0;
    for (; q >= 0; q = after[q]) {
        if (due[q] == n) {
            // In particle order, by insertion: a step has a few at most. (A particle's axes
            // meet separate sums.)
            int u = nready++;
            for (; u > 0 && ready[u - 1] > q; --u) {
                ready[u] = ready[u - 1];
            }
            ready[u] = q;
        }
    }
    int nz = 0;
    for (int u = 0; u < nready; ++u) {
        q = ready[u];
        const int i = q / 3, axis = q % 3;
        // The arrays may lag behind the flights: this coordinate's own place is put there,
        // where the tests read it.
        double* const c = coordinate(g, axis);
        c[i] = there[q];
        g.reflect(i, axis);
        const double v = velocity(g, axis)[i];
        retrack(i, axis, IdealGaz::flown(c[i], v), n + 1, v);
        if (axis == 2) {
            zturned[nz++] = i;
        }
    }
    return nz;
}

void WallCalendar::settle(IdealGaz& g, long n) const
{
    for (int a = 0; a < 3; ++a) {
        double* const c = coordinate(g, a);
        for (int i = 0; i < N; ++i) {
            c[i] = position(i, a, n);
        }
    }
}
