#include "walls.h"

#include "flight.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The walls' tests, fl(c - r) <= 0 and fl(c + r) >= l, each rise or fall with c (rounding is
// monotone), so each holds exactly on one side of a plane: the last double that meets the low
// test, the first that meets the high one. Each is found by stepping from the exact plane's
// rounding, a few doubles at most for any box of ordinary size; NaN where that fails. The low
// plane is r itself for every finite r (claim 9).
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

bool WallCalendar::rebuild(const IdealGaz::Particles& p, const double (&l)[3], double r,
                           IdealGaz::Step n)
{
    for (int a = 0; a < 3; ++a) {
        plane[a][0] = lowPlane(r);
        plane[a][1] = highPlane(l[a], r);
        if (std::isnan(plane[a][0]) || std::isnan(plane[a][1])) {
            return false;
        }
        apart_[a] = plane[a][0] < plane[a][1];
    }
    for (int node = 0; node < coordinates + buckets; ++node) {
        alone(node);
    }
    std::fill(std::begin(at), std::end(at), Coordinate{});
    std::fill(std::begin(last), std::end(last), Flights{});  // the planes may have moved
    for (int a = 0; a < 3; ++a) {
        const double *const c = p.c[a], *const v = p.v[a];
        for (int i = 0; i < N; ++i) {
            retrack(i, a, c[i], n, v[i]);
        }
    }
    return true;
}

double WallCalendar::position(int i, int axis, IdealGaz::Step n) const
{
    const Coordinate& k = at[3 * i + axis];
    return flight::after(k.from, k.move, n - k.since);
}

// The first step from n on whose test holds: only the wall v flies toward can be met while v
// keeps its sign. A move that rounds to 0 (a component so small that v dt underflows) leaves c
// where it is, meeting the test at once or never (claim 9).
void WallCalendar::retrack(int i, int axis, double c, IdealGaz::Step n, double v)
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

void WallCalendar::insert(int q)
{
    if (at[q].due >= IdealGaz::never) {
        return;
    }
    const int h = head(at[q].due), first = link[h].after;
    link[q] = {first, h};
    link[h].after = q;
    link[first].before = q;
}

void WallCalendar::remove(int q)
{
    const Link k = link[q];
    link[k.before].after = k.after;
    link[k.after].before = k.before;
    alone(q);
    at[q].due = IdealGaz::never;
}

std::span<const int> WallCalendar::gather(IdealGaz::Step n)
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
