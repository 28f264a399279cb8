#include "IdealGaz.h"
#include "freeflight.h"
#include "pairwork.h"

#include <ctime>
#include <random>

IdealGaz::IdealGaz() : IdealGaz(static_cast<std::uint32_t>(std::time(nullptr))) {}

// Positions uniform over the closed box, velocity components uniform on [0, 10].
// Each draw is a 15-bit integer u in 0..32767 and becomes u/32767, so both ends are
// reached: a draw of 32767 puts a particle exactly on a high wall. No component starts
// negative, so at first no particle moves toward a low wall; the walls mix the signs.
//
// The pair pass writes its working space before it reads it, so that space is left as it
// comes: its pages are touched only by a run that takes full steps.
IdealGaz::IdealGaz(std::uint32_t seed) : IdealGaz(seed, 0) {}

IdealGaz::IdealGaz(std::uint32_t seed, Step clock)
    : pairwork(std::make_unique_for_overwrite<PairWork>()),
      flight(
          std::make_unique<FreeFlight>(pairPath(), clock, particles(), x.raw(), y.raw(), z.raw()))
{
    constexpr double drawMax = 32767;  // largest 15-bit draw, and the divisor
    constexpr double speedMax = 10;    // upper end of each initial velocity component

    std::mt19937 gen(seed);
    auto draw = [&gen] { return static_cast<double>(gen() >> 17); };  // top 15 bits

    for (int i = 0; i < N; ++i) {
        x.raw()[i] = (draw() * lx) / drawMax;
        y.raw()[i] = (draw() * ly) / drawMax;
        z.raw()[i] = (draw() * lz) / drawMax;
        vx.raw()[i] = (draw() * speedMax) / drawMax;
        vy.raw()[i] = (draw() * speedMax) / drawMax;
        vz.raw()[i] = (draw() * speedMax) / drawMax;
    }
}

IdealGaz::Particles IdealGaz::particles() const
{
    return {{x.get(), y.get(), z.get()}, {vx.get(), vy.get(), vz.get()}};
}

// The arrays release themselves. Every array is held by a unique_ptr as soon as it exists,
// so an allocation that fails half-way releases the ones before it.
IdealGaz::~IdealGaz() = default;
