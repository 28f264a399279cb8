#include "IdealGaz.h"

// A particle whose sphere touches or crosses a wall (the centre within r of it, inclusive)
// and that moves toward the wall has that velocity component reversed; the wall receives
// 2 m |v|. Reflecting only on approach matters: a particle still within r after its
// reflection is moving away, and reversing it again would trap it at the wall and count
// a spurious impulse every step. A component of 0 is left alone.
//
// Particles are not put back inside: one runs on past its contact point by up to |v| dt
// before it turns (gas/theory.h says what that does to the pressure).
void IdealGaz::changespeedwall()
{
    for (int i = 0; i < N; ++i) {
        reflect(i);
    }
}

void IdealGaz::reflect(int i)
{
    reflect(i, 1);
    reflect(i, 0);
    reflect(i, 2);
}

// The two tests of one axis, in the order changespeedwall() makes them: each wall's sum adds
// the particles in order, and of one particle's axes each meets sums of its own. Both tests
// can hold in one step, in a box shorter than 2r or outside the box.
void IdealGaz::reflect(int i, int axis)
{
    switch (axis) {
        case 1:
            if (y[i] - r <= 0 && vy[i] < 0) {
                bounce(vy[i], impylow);
            }
            if (y[i] + r >= ly && vy[i] > 0) {
                bounce(vy[i], impyhigh);
            }
            break;
        case 0:
            if (x[i] + r >= lx && vx[i] > 0) {
                bounce(vx[i], impxhigh);
            }
            if (x[i] - r <= 0 && vx[i] < 0) {
                bounce(vx[i], impxlow);
            }
            break;
        default:
            if (z[i] + r >= lz && vz[i] > 0) {
                bounce(vz[i], impzhigh);
            }
            if (z[i] - r <= 0 && vz[i] < 0) {
                bounce(vz[i], impzlow);
            }
            break;
    }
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
        xa[i] = flown(xa[i], vxa[i]);
        ya[i] = flown(ya[i], vya[i]);
        za[i] = flown(za[i], vza[i]);
        vxa[i] = kicked(vxa[i], fxa[i]);
        vya[i] = kicked(vya[i], fya[i]);
        vza[i] = kicked(vza[i], fza[i]);
    }
    double e = E;
    for (int i = 0; i < N; ++i) {
        e += energyof(vxa[i], vya[i], vza[i]);
    }
    E = e;
}
