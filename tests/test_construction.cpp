#include "alloc_counter.h"
#include "gas/IdealGaz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <type_traits>

namespace {

constexpr int N = IdealGaz::N;

// The six arrays drawn at construction, in draw order.
std::array<const double*, 6> drawn(const IdealGaz& g)
{
    return {g.x.get(), g.y.get(), g.z.get(), g.vx.get(), g.vy.get(), g.vz.get()};
}

TEST(Construction, SameSeedSameGasOtherSeedOtherGas)
{
    const IdealGaz a(12345), b(12345), c(12346);
    bool differs = false;
    for (int i = 0; i < N; ++i) {
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(drawn(a)[k][i], drawn(b)[k][i]) << "array " << k << " particle " << i;
            differs = differs || drawn(a)[k][i] != drawn(c)[k][i];
        }
    }
    EXPECT_TRUE(differs);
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
                EXPECT_GE(drawn(g)[k][i], 0) << "seed " << seed << " array " << k;
                EXPECT_LE(drawn(g)[k][i], top[k]) << "seed " << seed << " array " << k;
            }
        }
    }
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
        EXPECT_EQ(lo[k], 0) << "array " << k;
        EXPECT_EQ(hi[k], top[k]) << "array " << k;
    }
}

// The one gas is never copied or moved: two objects would own the same arrays.
static_assert(!std::is_copy_constructible_v<IdealGaz> && !std::is_copy_assignable_v<IdealGaz>);
static_assert(!std::is_move_constructible_v<IdealGaz> && !std::is_move_assignable_v<IdealGaz>);

// An allocation that fails half-way through construction leaves nothing behind: every
// array allocated before it is released as the exception leaves the constructor.
TEST(Construction, FailedAllocationReleasesWhatWasAllocated)
{
    alloc_counter::start();
    {
        const IdealGaz gas(1);
    }
    const auto whole = alloc_counter::stop();
    ASSERT_GE(whole.allocations, 6);  // one per particle array at least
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
