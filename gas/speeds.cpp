#include "speeds.h"

#include <algorithm>
#include <cmath>
#include <limits>

void Speeds::learn(const IdealGaz::Particles& p)
{
    const double *const x = p.c[0], *const y = p.c[1], *const z = p.c[2];
    const double *const vx = p.v[0], *const vy = p.v[1], *const vz = p.v[2];
    known_ = true;
    finite_ = true;
    nslow_ = 0;
    vmax_ = 0;
    extent_ = 0;
    double vfast = std::numeric_limits<double>::infinity();
    for (int i = 0; i < N; ++i) {
        finite_ = finite_ && std::isfinite(vx[i]) && std::isfinite(vy[i]) && std::isfinite(vz[i]) &&
                  std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(z[i]);
        const double v = vmin_[i] = smallest(vx[i], vy[i], vz[i]);
        vmax_ = std::max(vmax_, largest(vx[i], vy[i], vz[i]));
        extent_ = std::max(extent_, largest(x[i], y[i], z[i]));
        if (v < slowSpeed) {
            slow_[nslow_++] = i;
        } else {
            vfast = std::min(vfast, v);
        }
    }
    // The cut is set by the slowest fast particle, so that each of them passes the proof's test
    // when no partner is within it: rounded up until the test holds for that particle (claim 5).
    constexpr double C = IdealGaz::flightBound;
    d2cut_ = C / vfast;
    while (d2cut_ * vfast < C) {
        d2cut_ = std::nextafter(d2cut_, 2 * d2cut_);
    }
    dcut_ = std::sqrt(d2cut_);
}
