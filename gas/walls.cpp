#include "walls.h"

#include "flight.h"

#include <algorithm>
#include <cmath>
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
