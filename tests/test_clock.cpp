// The clock of free flight: the calendars count the gas's steps from its making, and a gas
// stepped long enough reaches any step number. A step number has no physics in it, so a gas
// whose clock stands far on must still meet its walls where full steps do.
#include "gas/IdealGaz.h"
#include "gas/windows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

namespace {

constexpr int N = IdealGaz::N;

// Where the clock stands when free flight starts, the gas, and how many steps it flies. Each
// run crosses the step its name gives, or starts there: 2^29 (a quarter of a 32-bit long's
// range), 2^31 and 2^32, where a 32-bit count wraps; never / 2, from which the steps are
// full, and never itself, which the calendars' flights would no longer reach.
struct Start {
    const char* name;
    IdealGaz::Step at;
    std::uint32_t seed;
    int steps;
};

void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }

constexpr IdealGaz::Step two(int e) { return IdealGaz::Step{1} << e; }

const Start starts[] = {
    {"fromZero", 0, 3, 3000},
    {"acrossTwoTo29", two(29) - 1500, 5, 3000},
    {"acrossTwoTo31", two(31) - 1500, 6, 3000},
    {"acrossTwoTo32", two(32) - 1500, 9, 3000},
    {"atTwoTo40", two(40), 10, 3000},
    {"acrossHalfOfNever", IdealGaz::never / 2 - 1500, 11, 3000},
    {"acrossNever", IdealGaz::never - 1500, 12, 3000},
};

class FarClock : public testing::TestWithParam<Start> {};

// The gas flown by free flight from a clock set far on, against the same gas by full steps,
// after every step. The seeds are gases in which the proof pushes nobody in these steps (no
// component drawn as 0, no pair close enough to matter), so every field agrees bit for bit:
// each wall's sum of each step (the walls meet the particles in the step full steps do),
// every position and velocity. And the positions stay in the box but for one move: the walls
// turn a particle in every step that finds its centre within r of one, so it stands outside
// only after the move of such a step, at most 0.1 (a component is at most 10, dt 0.01), and
// the to and fro of one there drifts by its roundings, at most 2^-52 of 10.1 each, less than
// 1e-11 in the run.
TEST_P(FarClock, TheWallsAreMetInTheStepsOfFullSteps)
{
    const Start& s = GetParam();
    IdealGaz fast(s.seed, s.at), full(s.seed);
    full.fullSteps = true;

    int wallSteps = 0;  // a wall's sum in a step, not 0: it met a particle
    for (int t = 0; t < s.steps; ++t) {
        fast.step();
        full.step();
        const IdealGaz::Step n = s.at + t;
        // Free flight where the calendars hold: their knowledge kept after the step. The proof
        // takes no step from never / 2 on, and the stretch it proved last, at most the pairs'
        // horizon, is run out.
        constexpr IdealGaz::Step lastFree = IdealGaz::never / 2 + PairCalendar::horizon;
        if (n < IdealGaz::never / 2 || n >= lastFree) {
            ASSERT_EQ(fast.lastStepFree(), n < lastFree) << s.name << ", step " << n;
        }
        ASSERT_TRUE(fast.pushed().empty()) << s.name << ", step " << n << ": a gas that pushes";
        const std::array<double, 6> a{fast.impxlow,  fast.impxhigh, fast.impylow,
                                      fast.impyhigh, fast.impzlow,  fast.impzhigh};
        const std::array<double, 6> b{full.impxlow,  full.impxhigh, full.impylow,
                                      full.impyhigh, full.impzlow,  full.impzhigh};
        static constexpr const char* wall[6] = {"x low",  "x high", "y low",
                                                "y high", "z low",  "z high"};
        for (int k = 0; k < 6; ++k) {
            ASSERT_EQ(a[k], b[k]) << s.name << ", step " << n << ": the wall at " << wall[k];
            wallSteps += b[k] != 0 ? 1 : 0;
        }
        ASSERT_EQ(fast.E, full.E) << s.name << ", step " << n;
        const double l[3] = {fast.lx, fast.ly, fast.lz}, out = 0.1 + 1e-11;
        for (int i = 0; i < N; ++i) {
            const std::array<double, 6> p{fast.x[i],  fast.y[i],  fast.z[i],
                                          fast.vx[i], fast.vy[i], fast.vz[i]};
            const std::array<double, 6> q{full.x[i],  full.y[i],  full.z[i],
                                          full.vx[i], full.vy[i], full.vz[i]};
            static constexpr const char* field[6] = {"x", "y", "z", "vx", "vy", "vz"};
            for (int k = 0; k < 6; ++k) {
                ASSERT_EQ(p[k], q[k])
                    << s.name << ", step " << n << ": " << field[k] << " of particle " << i;
            }
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(p[k] >= -out && p[k] <= l[k] + out)
                    << s.name << ", step " << n << ": particle " << i << " outside the box in "
                    << field[k] << " (" << p[k] << ")";
            }
        }
    }
    // The run met the walls often, so the sums above compared reflections, not zeros.
    EXPECT_GT(wallSteps, 1000) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Starts, FarClock, testing::ValuesIn(starts),
                         [](const testing::TestParamInfo<Start>& info) { return info.param.name; });

}  // namespace
