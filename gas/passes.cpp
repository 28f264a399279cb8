#include "IdealGaz.h"

// A particle whose sphere touches or crosses a wall (the centre within r of it, inclusive)
// and that moves toward the wall has that velocity component reversed; the wall receives
// 2 m |v|. Reflecting only on approach matters: a particle still within r after its
// reflection is moving away, and reversing it again would trap it at the wall and count
// a spurious impulse every step. A component of 0 is left alone.
//
// Particles are not put back inside: one runs on past its contact point by up to |v| dt
// before it turns (gas/theory.h says what that does to the pressure).
//
// A pass a caller runs changes what free flight knows: the next step learns it anew.
void IdealGaz::changespeedwall()
{
    for (int i = 0; i < N; ++i) {
        reflect(i);
    }
}

void IdealGaz::reflect(int i)
{
    reflectAxis(i, 1);
    reflectAxis(i, 0);
    reflectAxis(i, 2);
    changed_ = true;
}

void IdealGaz::reflect(int i, int axis)
{
    reflectAxis(i, axis);
    changed_ = true;
}

// The two tests of one axis, in the order changespeedwall() makes them: each wall's sum adds
// the particles in order, and of one particle's axes each meets sums of its own. Both tests
// can hold in one step, in a box shorter than 2r or outside the box.
void IdealGaz::reflectAxis(int i, int axis)
{
    const double *const xa = x.get(), *const ya = y.get(), *const za = z.get();
    double *const vxa = vx.raw(), *const vya = vy.raw(), *const vza = vz.raw();
    switch (axis) {
        case 1:
            if (ya[i] - r <= 0 && vya[i] < 0) {
                bounce(vya[i], impylow);
            }
            if (ya[i] + r >= ly && vya[i] > 0) {
                bounce(vya[i], impyhigh);
            }
            break;
        case 0:
            if (xa[i] + r >= lx && vxa[i] > 0) {
                bounce(vxa[i], impxhigh);
            }
            if (xa[i] - r <= 0 && vxa[i] < 0) {
                bounce(vxa[i], impxlow);
            }
            break;
        default:
            if (za[i] + r >= lz && vza[i] > 0) {
                bounce(vza[i], impzhigh);
            }
            if (za[i] - r <= 0 && vza[i] < 0) {
                bounce(vza[i], impzlow);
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
    double *const xa = x.raw(), *const ya = y.raw(), *const za = z.raw();
    double *const vxa = vx.raw(), *const vya = vy.raw(), *const vza = vz.raw();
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
    changed_ = true;
}
