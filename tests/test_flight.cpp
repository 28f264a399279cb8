// The closed form of free flight against the flight itself, step by step: where a coordinate
// moved by c <- fl(c + s) is after k steps, and the first step in which it stands at or past a
// plane; and the walls' calendar, which rests on it, against the walls' own tests.
#include "gas/IdealGaz.h"
#include "gas/flight.h"
#include "gas/walls.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

constexpr double dt = IdealGaz::dt;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The walls' calendar of gas g at step 0.
bool rebuild(WallCalendar& walls, const IdealGaz& g)
{
    const double l[3] = {g.lx, g.ly, g.lz};
    return walls.rebuild(g.particles(), l, g.r, 0);
}

// The flight one step at a time: at most k steps, stopping at the first value that meets the
// stop in the direction of s.
flight::Flown stepped(double c, double s, IdealGaz::Step k, double stop)
{
    const auto meets = [&](double v) { return s > 0 ? v >= stop : s < 0 && v <= stop; };
    IdealGaz::Step n = 0;
    while (n < k && !meets(c)) {
        c = c + s;
        ++n;
    }
    return {c, n};
}

// Equal bit for bit, or both flown the whole way to the same place (the closed form may
// report a value that stays for ever as reached after all k steps).
void expectSame(double c, double s, IdealGaz::Step k, double stop, const char* what)
{
    const flight::Flown want = stepped(c, s, k, stop), got = flight::fly(c, s, k, stop);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got.c), std::bit_cast<std::uint64_t>(want.c))
        << what << ": c = " << std::hexfloat << c << ", s = " << s << ", k = " << k
        << ", stop = " << stop << std::defaultfloat;
    ASSERT_EQ(got.steps, want.steps) << what << ": c = " << std::hexfloat << c << ", s = " << s
                                     << ", k = " << k << ", stop = " << stop;
}

// The program's own flights: positions and speeds drawn as the gas draws them, flown for up to
// a run, with and without a wall's plane to stop at.
TEST(Flight, TheClosedFormIsTheFlightForTheProgramsCoordinates)
{
    std::mt19937 gen(3);
    const auto draw = [&gen] { return static_cast<double>(gen() >> 17); };
    for (int trial = 0; trial < 20000; ++trial) {
        const double c = (draw() * 100) / 32767,
                     v = (draw() * 10) / 32767 * (trial % 2 != 0 ? -1 : 1);
        const long k = static_cast<long>(gen() % 20000);
        expectSame(c, v * dt, k, nan, "a run's flight");
        expectSame(c, v * dt, k, v > 0 ? 99.61 : 0.39, "to a wall");
    }
}

// Where the closed form could go wrong: a step that rounds to a tie on the grid of the doubles
// (s an odd number of half spacings, so the parity of c decides, and it settles after one
// step), flights across powers of two, through 0 and into the negatives, moves too small to
// move c, subnormal moves and coordinates, and stops a double either side of a value the
// flight reaches.
TEST(Flight, TiesPowersOfTwoZeroAndSubnormalsAreFlownExactly)
{
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 200000; ++trial) {
        double c = (2 * unit(gen) - 1) * std::ldexp(8.0, static_cast<int>(unit(gen) * 20) - 10);
        double s = (2 * unit(gen) - 1) * std::ldexp(1.0, static_cast<int>(unit(gen) * 60) - 55);
        switch (trial % 6) {
            case 1: {  // a tie: s = (j + 1/2) spacings of c
                int e = 0;
                std::frexp(c, &e);
                s = (std::floor(unit(gen) * 8) + 0.5) * std::ldexp(1.0, e - 53) *
                    (unit(gen) < 0.5 ? -1 : 1);
                break;
            }
            case 2:  // just below a power of two, flying across it
                c = std::ldexp(1.0, static_cast<int>(unit(gen) * 8) - 3) - s * (unit(gen) * 50);
                break;
            case 3:  // through 0, landing on it exactly
                c = -s * std::floor(unit(gen) * 40);
                break;
            case 4:  // moves of a few spacings or less, and subnormals
                s = std::ldexp(unit(gen), -static_cast<int>(unit(gen) * 1074)) *
                    (unit(gen) < 0.5 ? -1 : 1);
                c = trial % 12 == 4 ? std::ldexp(unit(gen), -static_cast<int>(unit(gen) * 1074))
                                    : c;
                break;
            default:
                break;
        }
        const long k = static_cast<long>(unit(gen) * 400);
        const double reached =
            stepped(c, s, static_cast<long>(unit(gen) * static_cast<double>(k)), nan).c;
        expectSame(c, s, k, nan, "no stop");
        expectSame(c, s, k, reached, "a value it reaches");
        expectSame(c, s, k, std::nextafter(reached, -1e300), "a double below it");
        expectSame(c, s, k, std::nextafter(reached, 1e300), "a double above it");
    }
}

// The signed zeros: -0 + +0 is +0, so a coordinate at -0 that moves by +0 changes its bits in
// its first step, though the two compare equal; every other sum of zeros keeps them.
TEST(Flight, SignedZerosAreFlownAsTheLoopFliesThem)
{
    for (const double c : {0.0, -0.0}) {
        for (const double s : {0.0, -0.0, 0x1p-1074, -0x1p-1074}) {
            for (const double stop : {nan, 0.0, -0.0, 1.0, -1.0}) {
                for (const IdealGaz::Step k : {0, 1, 2, 1000}) {
                    expectSame(c, s, k, stop, "zeros");
                }
            }
        }
    }
}

// Among the subnormals every sum is exact and the doubles are one grid; a flight from 0 by
// a subnormal move must be flown a run at a time there too, not a step at a time (2^52
// steps to leave them). 2^22 steps against the flight itself; then 2^61, far more than the
// calendars ask for (never = 2^53): the move 2^-1070 is a whole number of spacings in every
// binade below 2^-1017, so the value rises exactly, to 2^-1017 after 2^53 steps; there it is
// half the spacing, and 2^-1017's mantissa is even, so the value stays, a tie that rounds
// back, for ever.
TEST(Flight, SubnormalMovesFromZeroAreFlownAWholeRunAtATime)
{
    for (const double s : {0x1p-1070, 0x1p-1074, -0x1p-1060, 3 * 0x1p-1074}) {
        expectSame(0.0, s, IdealGaz::Step{1} << 22, nan, "from 0");
    }
    const IdealGaz::Step k = IdealGaz::Step{1} << 61;
    const flight::Flown far = flight::fly(0.0, 0x1p-1070, k, 0.39);
    EXPECT_EQ(far.c, 0x1p-1017);
    EXPECT_EQ(far.steps, k);
}

// The calendar's step of each particle's next reflection is the first step in which the walls'
// own tests, run on the positions Verle() would give, reflect it; and where it says, the
// coordinate is. Flights are made to reach a wall's plane at a whole step in exact
// arithmetic, where rounding decides; or so slow that a step's move is a few spacings of the
// doubles; and in a box shorter than 2r, where both tests of an axis hold at once.
TEST(WallCalendar, TheNextReflectionIsTheFirstStepTheWallsTestsHold)
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 3000; ++trial) {
        IdealGaz g(1);
        if (trial % 10 == 9) {
            g.lx = 0.7;
        }
        const int i = static_cast<int>(unit(gen) * IdealGaz::N);
        const int axis = trial % 3;
        IdealGaz::Field& c = axis == 0 ? g.x : axis == 1 ? g.y : g.z;
        IdealGaz::Field& v = axis == 0 ? g.vx : axis == 1 ? g.vy : g.vz;
        const double l = axis == 0 ? g.lx : axis == 1 ? g.ly : g.lz;
        const bool up = unit(gen) < 0.5;
        const long steps = 1 + static_cast<long>(unit(gen) * 3000);
        c[i] = g.r + unit(gen) * (l - 2 * g.r);
        if (trial % 2 == 0) {
            const double dist = up ? (l - g.r) - c[i] : c[i] - g.r;
            v[i] =
                std::nextafter(dist / (static_cast<double>(steps) * dt), unit(gen) < 0.5 ? 0 : 1e9);
        } else {
            v[i] = std::pow(10.0, -14 + 4 * unit(gen));
            const double plane = up ? l - g.r : g.r;
            const double span = static_cast<double>(steps) * v[i] * dt * (0.5 + unit(gen));
            c[i] = up ? plane - span : plane + span;
        }
        v[i] = up ? std::abs(v[i]) : -std::abs(v[i]);
        WallCalendar walls;
        ASSERT_TRUE(rebuild(walls, g));

        // The flight, step by step, with the walls' tests of this axis.
        long met = -1;
        for (long n = 0; n <= 2 * steps + 2 && met < 0; ++n) {
            g.impxlow = g.impxhigh = g.impylow = g.impyhigh = g.impzlow = g.impzhigh = 0;
            g.reflect(i, axis);
            if (g.impxlow != 0 || g.impxhigh != 0 || g.impylow != 0 || g.impyhigh != 0 ||
                g.impzlow != 0 || g.impzhigh != 0) {
                met = n;
                break;
            }
            ASSERT_EQ(walls.position(i, axis, n + 1), IdealGaz::flown(c[i], v[i])) << trial;
            c[i] = IdealGaz::flown(c[i], v[i]);
        }
        if (met >= 0) {
            EXPECT_EQ(walls.next(i, axis), met) << "trial " << trial;
        } else {
            EXPECT_GT(walls.next(i, axis), 2 * steps + 2) << "trial " << trial;
        }
        if (trial % 2 == 0) {
            EXPECT_GE(met, 0) << "trial " << trial << ": the flight never reached the wall";
        }
    }
}

// The calendar keeps each coordinate's last flight toward each wall and reuses it where the
// next starts from the same place: with another move it must fly anew. A coordinate retracked
// from one place with one velocity, then from the same place with another of the same sign,
// must be due where a calendar that saw only the second says, and stand where it says.
TEST(WallCalendar, AFlightFromTheSamePlaceAtAnotherSpeedIsFlownAnew)
{
    for (int axis = 0; axis < 3; ++axis) {
        for (const double v : {3.0, -3.0, 0.7, -7.25}) {
            IdealGaz g(1);
            const double c = 5.123456789;
            WallCalendar twice, once;
            ASSERT_TRUE(rebuild(twice, g));
            ASSERT_TRUE(rebuild(once, g));
            twice.retrack(0, axis, c, 10, v);
            twice.retrack(0, axis, c, 10, 1.5 * v);
            once.retrack(0, axis, c, 10, 1.5 * v);
            const IdealGaz::Step due = once.next(0, axis);
            ASSERT_LT(due, IdealGaz::never);
            EXPECT_EQ(twice.next(0, axis), due) << "axis " << axis << ", v " << v;
            EXPECT_EQ(twice.position(0, axis, due), once.position(0, axis, due));
            // And back to the first speed, whose flight it knows.
            twice.retrack(0, axis, c, 10, v);
            once.retrack(0, axis, c, 10, v);
            EXPECT_EQ(twice.next(0, axis), once.next(0, axis)) << "axis " << axis << ", v " << v;
        }
    }
}

}  // namespace
