#include "speeds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double smallest(double vx, double vy, double vz)
{
    return std::min({std::abs(vx), std::abs(vy), std::abs(vz)});
}

double largest(double vx, double vy, double vz)
{
    return std::max({std::abs(vx), std::abs(vy), std::abs(vz)});
}

}  // namespace

void Speeds::learn(const IdealGaz& g)
{
    known = true;
    finite = true;
    nslow = 0;
    vmax = 0;
    extent = 0;
    double vfast = std::numeric_limits<double>::infinity();
    for (int i = 0; i < N; ++i) {
        finite = finite && std::isfinite(g.vx[i]) && std::isfinite(g.vy[i]) &&
                 std::isfinite(g.vz[i]) && std::isfinite(g.x[i]) && std::isfinite(g.y[i]) &&
                 std::isfinite(g.z[i]);
        const double v = vmin[i] = smallest(g.vx[i], g.vy[i], g.vz[i]);
        vmax = std::max(vmax, largest(g.vx[i], g.vy[i], g.vz[i]));
        extent = std::max(extent, largest(g.x[i], g.y[i], g.z[i]));
        if (v < slowSpeed) {
            slow[nslow++] = i;
        } else {
            vfast = std::min(vfast, v);
        }
    }
    // The cut is set by the slowest fast particle, so that each of them passes the proof's test
    // when no partner is within it: rounded up until the test holds for that particle (claim 5).
    constexpr double C = IdealGaz::flightBound;
    d2cut = C / vfast;
    while (d2cut * vfast < C) {
        d2cut = std::nextafter(d2cut, 2 * d2cut);
    }
    dcut = std::sqrt(d2cut);
}

bool Speeds::keeps(int i, double vx, double vy, double vz)
{
    const double vminAfter = smallest(vx, vy, vz);
    const bool within = largest(vx, vy, vz) <= vmax;
    if (vmin[i] < slowSpeed && vminAfter < slowSpeed && within) {
        vmin[i] = vminAfter;
        return true;
    }
    return vminAfter == vmin[i] && within;
}
