#include "IdealGaz.h"
#include "cpu.h"
#include "instruction_sets.h"
#include "pairwork.h"
#include "windows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

// Coulomb-like repulsion of point charges: particle i feels kq2 (r_i - r_j) / d^3 from j,
// and j the opposite, so the total force vanishes to rounding (Newton's third law).
//
// With kq2 ~ 2e-40 and separations of order 1 to 100, f/m dt is about 1e-40, some 25
// orders of magnitude below the last place of a velocity of order 1: the force changes no
// velocity component that is not 0. A component drawn as exactly 0 picks it up and ends
// the run somewhere between 1e-43 and 1e-36; no kinetic energy and no printed digit
// changes (seed 119 is such a gas: tests/test_fast_pairs.cpp). Each of the 300 velocity draws
// is 0 with probability 2^-15, so this happens in 1 - (1 - 2^-15)^300 = 0.91% of runs,
// about one in 110; 14 of seeds 1 to 2000 have one.
//
// So a step leaves the pass out where it proves the force changes no bit (doc/proof.md),
// and computes the force on just the particles it cannot prove, slow ones and ones that come
// close (somePass below). Where the whole pass does run (the proof declined: more of them
// than maxPushed, say) it is the model, computed honestly: 4950 pairs, each one square root
// and one division. On the Zen 3 cores this was tuned on, those two share one unit and do not
// overlap, so that unit sets the floor; the layout below keeps it busy.
//
//  - Rows: particle i meets its next `rowPartners` neighbours i+1 ... i+48 (mod N), which
//    sit side by side in the positions stored twice over (index i + N is particle i again).
//    The last two cyclic shifts, (i, i+49) for all i and (i, i+50) for i < 50, complete the
//    4950 pairs: 100 x 48 + 100 + 50.
//  - Software pipelining: one loop per row computes kq2 / d^3 for the *next* row into a
//    buffer while it turns the buffer filled one row earlier into forces, so the force
//    arithmetic never waits on a division. Where it did (one loop per shift, forces made
//    from the division just issued), a dozen operations and stores per pair hung on each
//    result, filled the scheduler and held back the next square root: 1.27 times the time
//    of this layout (on Zen 3, 4 doubles a vector).
//  - Division form kq2 / (d2 sqrt(d2)): one rounding of each of sqrt, multiply and divide
//    (about 2 ulp), where kq2 (1/sqrt(d2))^3 took 6 and the same divider time.
//  - A floor on d2 in place of a branch: a coincident pair has no direction and must add
//    nothing. Its d2 of 0 becomes minD2, so s is large but finite, and with dx = dy = dz = 0
//    its force is exactly 0. The floor touches no other pair: it acts only on separations
//    below 1e-100.
//  - Every working array 64-byte aligned (PairWork; a plain new double[] gives 16), so the
//    time does not depend on where the heap puts them: working arrays 8 bytes off a
//    64-byte boundary cost this pass 3 to 5% (on Zen 3).
namespace {

// Floor on d2: d2 sqrt(d2) >= 1e-300, so s stays finite; it only lowers a force (claim 3).
constexpr double minD2 = 1e-200;

// kq2 / d^3 for a pair, from the components of its separation.
inline double inverseCube(double dx, double dy, double dz)
{
    const double d2 = std::max(dx * dx + dy * dy + dz * dz, minD2);
    return IdealGaz::kq2 / (d2 * std::sqrt(d2));
}

// The pass, written once and compiled once for each instruction set of instruction_sets.h:
// always inlined into each entry, so that its loops are vectorised for that entry's target.
}  // namespace

[[gnu::always_inline]] inline void IdealGaz::pairPass(IdealGaz& g)
{
    constexpr int N = IdealGaz::N, rowPartners = IdealGaz::rowPartners;
    static_assert(N % 2 == 0, "the cyclic pair order needs an even number of particles");
    static_assert(rowPartners + 2 == N / 2, "rows and the two last shifts meet every pair");
    IdealGaz::PairWork& w = *g.pairwork;
    const double *const x = g.x.get(), *const y = g.y.get(), *const z = g.z.get();
    double *const fx = g.fx.raw(), *const fy = g.fy.raw(), *const fz = g.fz.raw();
    double* const xw = w.xw;
    double* const yw = w.yw;
    double* const zw = w.zw;
    double* const gx = w.gx;
    double* const gy = w.gy;
    double* const gz = w.gz;
    double* const ox = w.ox;
    double* const oy = w.oy;
    double* const oz = w.oz;
    double* cur = w.rows[0];   // kq2 / d^3 of the row being turned into forces
    double* next = w.rows[1];  // ... and of the row after it, being computed

    for (int i = 0; i < N; ++i) {
        xw[i] = xw[i + N] = x[i];
        yw[i] = yw[i + N] = y[i];
        zw[i] = zw[i + N] = z[i];
        ox[i] = oy[i] = oz[i] = 0;
        gx[i] = gx[i + N] = gy[i] = gy[i + N] = gz[i] = gz[i + N] = 0;
    }

    // Rows. The first row's s comes first; the last row computes one row beyond (particle 0
    // again, in the doubled arrays) that is never used: 48 of 4998 divisions.
#pragma omp simd
    for (int p = 0; p < rowPartners; ++p) {
        cur[p] = inverseCube(xw[0] - xw[1 + p], yw[0] - yw[1 + p], zw[0] - zw[1 + p]);
    }
    for (int i = 0; i < N; ++i) {
        const double xi = xw[i], yi = yw[i], zi = zw[i];
        const double xn = xw[i + 1], yn = yw[i + 1], zn = zw[i + 1];
        double fxi = 0, fyi = 0, fzi = 0;
#pragma omp simd reduction(+ : fxi, fyi, fzi)
        for (int p = 0; p < rowPartners; ++p) {
            const int j = i + 1 + p;
            // The next row, particle i + 1 with its partners j + 1, ...
            next[p] = inverseCube(xn - xw[j + 1], yn - yw[j + 1], zn - zw[j + 1]);
            // ... while this row, whose s came one row earlier, becomes forces on i and j.
            const double s = cur[p];
            const double dx = xi - xw[j], dy = yi - yw[j], dz = zi - zw[j];
            fxi += s * dx;
            fyi += s * dy;
            fzi += s * dz;
            gx[j] -= s * dx;
            gy[j] -= s * dy;
            gz[j] -= s * dz;
        }
        ox[i] += fxi;
        oy[i] += fyi;
        oz[i] += fzi;
        std::swap(cur, next);
    }

    // The two last shifts, each a loop of fixed length and unit stride.
    for (int shift = rowPartners + 1; shift <= N / 2; ++shift) {
        const int n = shift < N / 2 ? N : N / 2;
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            const double dx = xw[i] - xw[i + shift];
            const double dy = yw[i] - yw[i + shift];
            const double dz = zw[i] - zw[i + shift];
            const double s = inverseCube(dx, dy, dz);
            ox[i] += s * dx;
            oy[i] += s * dy;
            oz[i] += s * dz;
            gx[i + shift] -= s * dx;
            gy[i + shift] -= s * dy;
            gz[i + shift] -= s * dz;
        }
    }

    for (int i = 0; i < N; ++i) {
        fx[i] = ox[i] + (gx[i] + gx[i + N]);
        fy[i] = oy[i] + (gy[i] + gy[i + N]);
        fz[i] = oz[i] + (gz[i] + gz[i + N]);
    }
}

// The force on each particle of `some` alone, from all its N - 1 partners: the pass for a
// step in which the force may change only their velocities. j runs over every particle, i
// itself included: its own separation is 0, which the floor on d2 turns into a force of
// exactly 0, so the loop needs no branch and vectorises like the rows above.
[[gnu::always_inline]] inline void IdealGaz::somePass(IdealGaz& g, std::span<const int> some)
{
    const double *const x = g.x.get(), *const y = g.y.get(), *const z = g.z.get();
    double *const fx = g.fx.raw(), *const fy = g.fy.raw(), *const fz = g.fz.raw();
    for (const int i : some) {
        const double xi = x[i], yi = y[i], zi = z[i];
        double fxi = 0, fyi = 0, fzi = 0;
#pragma omp simd reduction(+ : fxi, fyi, fzi)
        for (int j = 0; j < N; ++j) {
            const double dx = xi - x[j], dy = yi - y[j], dz = zi - z[j];
            const double s = inverseCube(dx, dy, dz);
            fxi += s * dx;
            fyi += s * dy;
            fzi += s * dz;
        }
        fx[i] = fxi;
        fy[i] = fyi;
        fz[i] = fzi;
    }
}

// The predicates of the instruction sets' entries.
namespace instruction_sets {

bool always() { return true; }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(IDEALGAZ_NATIVE_BUILD)
bool hasAvx512() { return cpu::hasAvx512(cpu::registers()); }
bool hasAvx2Fma() { return cpu::hasAvx2Fma(cpu::registers()); }
bool dividesFullWidth512() { return cpu::dividesFullWidth512(cpu::registers()); }
#if !defined(__clang__)
bool splits256BitOperations() { return cpu::splits256BitOperations(cpu::registers()); }
#endif
#endif

}  // namespace instruction_sets

IdealGaz::Pass* IdealGaz::passFor(instruction_sets::Set set)
{
    return instruction_sets::compiled<&IdealGaz::pairPass>(set);
}

IdealGaz::SomePass* IdealGaz::someFor(instruction_sets::Set set)
{
    return instruction_sets::compiled<&IdealGaz::somePass>(set);
}

// One entry per instruction set, with every kernel compiled for it, each in its own file.
// Chosen by cpu::choose(): the first entry that the CPU supports and that suits it.
std::span<const IdealGaz::PairPath> IdealGaz::pairPaths()
{
    static const auto paths = [] {
        constexpr auto sets = instruction_sets::targets();
        std::array<PairPath, sets.size()> entries{};
        for (std::size_t k = 0; k < sets.size(); ++k) {
            const instruction_sets::Set set = sets[k].set;
            entries[k] = {sets[k].name, sets[k].supported, sets[k].suits,
                          passFor(set), someFor(set),      PairCalendar::marginsFor(set),
                          moveFor(set)};
        }
        return entries;
    }();
    return paths;
}

const IdealGaz::PairPath& IdealGaz::pairPath()
{
    static const PairPath& chosen = cpu::choose(cpu::registers(), pairPaths());
    return chosen;
}

void IdealGaz::changeforce() { pairPath().pass(*this); }
