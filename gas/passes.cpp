#include "IdealGaz.h"

#include <cmath>

// Coulomb-like repulsion of point charges: particle i feels kq2 (r_i - r_j) / d^3 from j,
// and j the opposite, so the total force vanishes to rounding (Newton's third law).
//
// With kq2 ~ 2e-40 and separations of order 1, f/m dt is some 30 orders of magnitude
// below the last place of a velocity of order 1: the force never changes a velocity.
// The pass is still computed honestly, and it is the whole cost of a run (4950 pairs,
// each a square root and a division), so the inner loop is written for the vectoriser:
// the i-sums are explicit reductions, the j-updates are contiguous, and a coincident pair
// (d = 0, no direction) is masked arithmetically rather than by a branch.
void IdealGaz::changeforce()
{
    double* const fxa = fx.get();
    double* const fya = fy.get();
    double* const fza = fz.get();
    const double* const xa = x.get();
    const double* const ya = y.get();
    const double* const za = z.get();

    for (int i = 0; i < N; ++i) {
        fxa[i] = 0;
        fya[i] = 0;
        fza[i] = 0;
    }
    for (int i = 0; i < N - 1; ++i) {
        const double xi = xa[i], yi = ya[i], zi = za[i];
        double fxi = 0, fyi = 0, fzi = 0;
#pragma omp simd reduction(+ : fxi, fyi, fzi)
        for (int j = i + 1; j < N; ++j) {
            const double dx = xi - xa[j];
            const double dy = yi - ya[j];
            const double dz = zi - za[j];
            const double d2 = dx * dx + dy * dy + dz * dz;
            const double inv_d = d2 > 0 ? 1 / std::sqrt(d2) : 0;  // 0 masks a coincident pair
            const double s = kq2 * inv_d * inv_d * inv_d;          // kq2 / d^3
            fxi += s * dx;
            fyi += s * dy;
            fzi += s * dz;
            fxa[j] -= s * dx;
            fya[j] -= s * dy;
            fza[j] -= s * dz;
        }
        fxa[i] += fxi;
        fya[i] += fyi;
        fza[i] += fzi;
    }
}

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
}

// Symplectic Euler: move with the velocity the walls left, then accelerate with the
// force of this step, then count the kinetic energy of the new velocities.
void IdealGaz::Verle()
{
    for (int i = 0; i < N; ++i) {
        x[i] += vx[i] * dt;
        y[i] += vy[i] * dt;
        z[i] += vz[i] * dt;
        vx[i] += fx[i] / m * dt;
        vy[i] += fy[i] / m * dt;
        vz[i] += fz[i] / m * dt;
        E += ((vx[i] * vx[i] + vy[i] * vy[i]) + vz[i] * vz[i]) * m * 0.5;
    }
}
