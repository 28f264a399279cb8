#include "IdealGaz.h"

#include <cmath>
#include <cstddef>

// Coulomb-like repulsion of point charges: particle i feels kq2 (r_i - r_j) / d^3 from j,
// and j the opposite, so the total force vanishes to rounding (Newton's third law).
//
// With kq2 ~ 2e-40 and separations of order 1 to 100, f/m dt is about 1e-40, some 25
// orders of magnitude below the last place of a velocity of order 1: the force changes no
// velocity component that is not 0. A component drawn as exactly 0 (14 runs in 2000) picks
// it up and ends the run somewhere between 1e-43 and 1e-36; no kinetic energy and no
// printed digit changes.
// The pass is still computed honestly, and it is the whole cost of a run (4950 pairs,
// each a square root and a division), so it is laid out for the vectoriser.
//
// Pairs go by cyclic shift: for shift = 1 .. N/2 - 1 the pairs (i, i + shift mod N) over
// all i, and for shift = N/2 the pairs (i, i + N/2) with i < N/2, meet every unordered pair
// exactly once (N even). For a fixed shift the loop over i has a fixed length and unit
// stride in all it touches: positions repeated twice (so i + shift needs no wrap-around),
// the force on i, and the force on the partner, kept apart and folded in at the end. The
// plain loop over i < j has an inner loop of another length for every particle, and its
// per-row start-up and remainders cost it some 12%.
void IdealGaz::changeforce()
{
    static_assert(N % 2 == 0, "the cyclic pair order needs an even number of particles");
    constexpr std::ptrdiff_t twice = std::ptrdiff_t{2} * N;  // length of each working array
    double* const xw = pairwork.get();  // x twice over: xw[i] = xw[i + N] = x[i]
    double* const yw = xw + twice;
    double* const zw = yw + twice;
    double* const gx = zw + twice;  // force on the partner i + shift, folded mod N
    double* const gy = gx + twice;
    double* const gz = gy + twice;
    double* const fxa = fx.get();
    double* const fya = fy.get();
    double* const fza = fz.get();
    const double* const xa = x.get();
    const double* const ya = y.get();
    const double* const za = z.get();

    for (int i = 0; i < N; ++i) {
        xw[i] = xw[i + N] = xa[i];
        yw[i] = yw[i + N] = ya[i];
        zw[i] = zw[i + N] = za[i];
        fxa[i] = fya[i] = fza[i] = 0;
        gx[i] = gx[i + N] = gy[i] = gy[i + N] = gz[i] = gz[i + N] = 0;
    }
    for (int shift = 1; shift <= N / 2; ++shift) {
        const int n = shift < N / 2 ? N : N / 2;
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            const double dx = xa[i] - xw[i + shift];
            const double dy = ya[i] - yw[i + shift];
            const double dz = za[i] - zw[i + shift];
            const double d2 = dx * dx + dy * dy + dz * dz;
            // A coincident pair has no direction and must add nothing. Its d2 is replaced
            // by 1, so no lane divides by 0, and with dx = dy = dz = 0 its force is 0.
            const double d2safe = d2 > 0 ? d2 : 1;
            const double inv_d = 1 / std::sqrt(d2safe);
            const double s = kq2 * inv_d * inv_d * inv_d;  // kq2 / d^3
            fxa[i] += s * dx;
            fya[i] += s * dy;
            fza[i] += s * dz;
            gx[i + shift] -= s * dx;
            gy[i + shift] -= s * dy;
            gz[i + shift] -= s * dz;
        }
    }
    for (int i = 0; i < N; ++i) {
        fxa[i] += gx[i] + gx[i + N];
        fya[i] += gy[i] + gy[i + N];
        fza[i] += gz[i] + gz[i + N];
    }
}
