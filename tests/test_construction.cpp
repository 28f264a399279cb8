#include "alloc_counter.h"
#include "gas/IdealGaz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <new>
#include <random>
#include <type_traits>

namespace {

constexpr int N = IdealGaz::N;

// The six arrays drawn at construction, in draw order.
std::array<const double*, 6> drawn(const IdealGaz& g)
{
    return {g.x.get(), g.y.get(), g.z.get(), g.vx.get(), g.vy.get(), g.vz.get()};
}

constexpr const char* arrayNames[6] = {"x", "y", "z", "vx", "vy", "vz"};

bool sameGas(const IdealGaz& a, const IdealGaz& b)
{
    for (int k = 0; k < 6; ++k) {
        if (!std::equal(drawn(a)[k], drawn(a)[k] + N, drawn(b)[k])) {
            return false;
        }
    }
    return true;
}

TEST(Construction, SameSeedSameGasOtherSeedOtherGas)
{
    const IdealGaz a(12345), b(12345), c(12346);
    for (int i = 0; i < N; ++i) {
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(drawn(a)[k][i], drawn(b)[k][i]) << arrayNames[k] << " of particle " << i;
        }
    }
    EXPECT_FALSE(sameGas(a, c));
}

TEST(Construction, ClosedBoxNonNegativeSpeedsAndClearSums)
{
    for (std::uint32_t seed : {0u, 1u, 777u, 4000000000u}) {
        const IdealGaz g(seed);
        EXPECT_EQ(g.lx, 10);
        EXPECT_EQ(g.ly, 10);
        EXPECT_EQ(g.lz, 100);
        EXPECT_EQ(g.r, 0.39);
        for (double s :
             {g.impxlow, g.impxhigh, g.impylow, g.impyhigh, g.impzlow, g.impzhigh, g.E}) {
            EXPECT_EQ(s, 0);
        }
        const std::array<double, 6> top = {g.lx, g.ly, g.lz, 10, 10, 10};
        for (int k = 0; k < 6; ++k) {
            for (int i = 0; i < N; ++i) {
                EXPECT_GE(drawn(g)[k][i], 0)
                    << "seed " << seed << ": " << arrayNames[k] << " of particle " << i;
                EXPECT_LE(drawn(g)[k][i], top[k])
                    << "seed " << seed << ": " << arrayNames[k] << " of particle " << i;
            }
        }
    }
}

// The draws of the generator the model names (std::mt19937, whose output sequence the C++
// standard fixes for every platform, each draw its top 15 bits) land in the arrays in one
// order: x, y, z, vx, vy, vz of particle 0, then of particle 1, and so on. Every report
// shows that order, so a swap of two draws would change every report.
TEST(Construction, DrawsFillTheArraysParticleByParticle)
{
    for (std::uint32_t seed : {5489u, 1u, 4294967295u}) {
        const IdealGaz g(seed);
        std::mt19937 gen(seed);
        const std::array<double, 6> top = {g.lx, g.ly, g.lz, 10, 10, 10};
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < 6; ++k) {
                const auto u = static_cast<double>(gen() >> 17);
                ASSERT_EQ(drawn(g)[k][i], (u * top[k]) / 32767)
                    << "seed " << seed << ": " << arrayNames[k] << " of particle " << i;
            }
        }
    }
    // An anchor that does not lean on the library: std::mt19937's first output for its
    // default seed 5489 is 3499211612, whose top 15 bits are 26696.
    EXPECT_EQ(IdealGaz(5489).x[0], 26696.0 * 10 / 32767);
}

// The default constructor seeds from the calendar clock in whole seconds: two gases built
// within one second are the same gas, the one the seed of that second gives. A pair built
// across a second boundary proves nothing and is built again.
TEST(Construction, TheClockInSecondsIsTheSeed)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const IdealGaz first, second;
        if (std::time(nullptr) != before) {
            continue;
        }
        EXPECT_TRUE(sameGas(first, second));
        EXPECT_TRUE(sameGas(first, IdealGaz(static_cast<std::uint32_t>(before))));
        EXPECT_FALSE(sameGas(first, IdealGaz(static_cast<std::uint32_t>(before) + 1)));
        return;
    }
    FAIL() << "every attempt straddled a second boundary";
}

// A draw of 0 lands exactly on the low end and a draw of 32767 exactly on the high end:
// the closed box and the closed speed range are both reached. Over 2000 seeds each array
// sees 200000 draws, so both extremes occur (each has probability 1/32768 per draw).
TEST(Construction, BothEndsOfEveryRangeAreReached)
{
    std::array<double, 6> lo, hi;
    lo.fill(std::numeric_limits<double>::infinity());
    hi.fill(-std::numeric_limits<double>::infinity());
    for (std::uint32_t seed = 0; seed < 2000; ++seed) {
        const IdealGaz g(seed);
        for (int k = 0; k < 6; ++k) {
            const double* a = drawn(g)[k];
            lo[k] = std::min(lo[k], *std::min_element(a, a + N));
            hi[k] = std::max(hi[k], *std::max_element(a, a + N));
        }
    }
    const std::array<double, 6> top = {10, 10, 100, 10, 10, 10};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(lo[k], 0) << arrayNames[k];
        EXPECT_EQ(hi[k], top[k]) << arrayNames[k];
    }
}

// The one gas is never copied or moved. Its unique_ptr fields already rule out a copy; a
// move would leave the moved-from gas with null arrays, which any pass run on it would
// dereference. The experiment has one gas, so neither has a use.
static_assert(!std::is_copy_constructible_v<IdealGaz> && !std::is_copy_assignable_v<IdealGaz>);
static_assert(!std::is_move_constructible_v<IdealGaz> && !std::is_move_assignable_v<IdealGaz>);

// An allocation that fails half-way through construction leaves nothing behind: every
// array allocated before it is released as the exception leaves the constructor.
TEST(Construction, ReleasesAllItHeldWhenAnAllocationThrows)
{
    alloc_counter::start();
    {
        const IdealGaz gas(1);
    }
    const auto whole = alloc_counter::stop();
    // One allocation for each owner of memory: the nine arrays (positions, velocities,
    // forces), the pair pass's working space and the proof's state; the loop below fails
    // each of them in turn.
    ASSERT_GE(whole.allocations, 9 + 2);
    EXPECT_EQ(whole.live, 0);

    for (long n = 1; n <= whole.allocations; ++n) {
        alloc_counter::start(n);
        EXPECT_THROW({ const IdealGaz gas(1); }, std::bad_alloc) << "allocation " << n;
        const auto failed = alloc_counter::stop();
        EXPECT_EQ(failed.allocations, n);
        EXPECT_EQ(failed.live, 0) << "leaked when allocation " << n << " failed";
    }
}

}  // namespace
