// Cost of the pair pass, of one step and of a whole run, against two yardsticks:
//  - the bound: the one square root and one division per pair that every exact form of
//    the force needs, streamed from one array into another and nothing else, compiled for
//    each path's own instruction set. The pass's ratio to its bound varies less from CPU to
//    CPU than any absolute time;
//  - the plain pair loop, at plain -O2 and with the pair pass's own flags.
// Every pair path that this CPU supports is timed, side by side in one sitting, against its
// own bound; the ratios, from the medians, are printed at the end of every run.
#include "gas/IdealGaz.h"
#include "gas/speeds.h"
#include "gas/walls.h"
#include "gas/windows.h"
#include "tests/reference/plain_pairs.h"
#include "yardsticks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

namespace {

constexpr double pairsPerPass = IdealGaz::N * (IdealGaz::N - 1) / 2.0;
constexpr std::uint32_t seed = 1;

void setPairCounter(benchmark::State& state)
{
    // Seconds per pair, printed with an SI prefix ("1.7n" is 1.7 ns).
    state.counters["per_pair"] = benchmark::Counter(
        pairsPerPass, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One pair pass over and over on the same gas.
void timePairPass(benchmark::State& state, void (*pass)(IdealGaz&))
{
    IdealGaz gas(seed);
    for (auto _ : state) {
        pass(gas);
        benchmark::DoNotOptimize(gas.fx[0]);
        benchmark::ClobberMemory();
    }
    setPairCounter(state);
}

void BM_PairPassPlain(benchmark::State& state) { timePairPass(state, plainchangeforce); }
void BM_PairPassPlainSameFlags(benchmark::State& state)
{
    timePairPass(state, plainchangeforceSameFlags);
}

// The squared separations of the seed's 4950 pairs, and room for kq2 / d^3 of each, on
// 64-byte boundaries like the pass's own working arrays.
struct BoundData {
    static constexpr int n = IdealGaz::N * (IdealGaz::N - 1) / 2;
    alignas(64) double d2[n];
    alignas(64) double s[n];
};

std::unique_ptr<BoundData> boundData()
{
    const IdealGaz gas(seed);
    auto data = std::make_unique<BoundData>();
    int p = 0;
    for (int i = 0; i < IdealGaz::N; ++i) {
        for (int j = i + 1; j < IdealGaz::N; ++j) {
            const double dx = gas.x[i] - gas.x[j], dy = gas.y[i] - gas.y[j],
                         dz = gas.z[i] - gas.z[j];
            data->d2[p++] = dx * dx + dy * dy + dz * dz;
        }
    }
    return data;
}

void timeBound(benchmark::State& state, BoundLoop bound)
{
    const auto data = boundData();
    for (auto _ : state) {
        bound(data->d2, data->s, BoundData::n);
        benchmark::DoNotOptimize(data->s[0]);
        benchmark::ClobberMemory();
    }
    setPairCounter(state);
}

constexpr int stepsPerRun = IdealGaz::blocks * IdealGaz::stepsPerBlock;

void BM_Step(benchmark::State& state)
{
    IdealGaz gas(seed);
    for (auto _ : state) {
        gas.changeforce();
        gas.changespeedwall();
        gas.Verle();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());  // steps
}

void BM_StepPlain(benchmark::State& state)
{
    IdealGaz gas(seed);
    for (auto _ : state) {
        plainchangeforce(gas);
        gas.changespeedwall();
        gas.Verle();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());  // steps
}

// Drops the report: a run's cost is its steps.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char* /*s*/, std::streamsize n) override { return n; }
};

// A whole run of the gas of `runSeed`, as the program makes it; with every step's full pair
// pass when `full` is set.
void timeRun(benchmark::State& state, std::uint32_t runSeed, bool full)
{
    NullBuffer sink;
    std::ostream out(&sink);
    for (auto _ : state) {
        IdealGaz gas(runSeed);
        gas.fullSteps = full;
        gas.cycle(out);
        benchmark::DoNotOptimize(gas.sumP1);
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

void BM_Run(benchmark::State& state) { timeRun(state, seed, false); }

// The same run's 10000 steps by step(), as a library caller steps the gas: every field
// current after each.
void BM_RunBySteps(benchmark::State& state)
{
    for (auto _ : state) {
        IdealGaz gas(seed);
        for (int t = 0; t < stepsPerRun; ++t) {
            gas.step();
            benchmark::DoNotOptimize(gas.E);
        }
        benchmark::DoNotOptimize(gas.x[0]);
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}
// Seed 119 draws a velocity component of exactly 0, which the force moves in every step.
void BM_RunZeroComponent(benchmark::State& state) { timeRun(state, 119, false); }
void BM_RunFullSteps(benchmark::State& state) { timeRun(state, seed, true); }

// The floor of any exact run: what the report is made of and nothing else. The walls' sums
// and the energy of every step of seed 1 are recorded once; the floor sums them into the
// pressures as cycle() does, P1 in the steps in which a wall is met, P2 in every step. A run
// must do that and find the reflections: run / floor is the cost of finding them.
struct StepSums {
    double imp[6];
    double E;
};

void BM_RunFloor(benchmark::State& state)
{
    std::vector<StepSums> steps;
    IdealGaz gas(seed);
    for (int t = 0; t < stepsPerRun; ++t) {
        gas.step();
        steps.push_back(
            {{gas.impxhigh, gas.impxlow, gas.impylow, gas.impyhigh, gas.impzhigh, gas.impzlow},
             gas.E});
    }
    const double lx = gas.lx, ly = gas.ly, lz = gas.lz, dt = IdealGaz::dt, nk = IdealGaz::nk;
    for (auto _ : state) {
        double sumP1 = 0, sumP2 = 0, lastE = 0, formula = 0;
        bool first = true;
        std::size_t t = 0;
        for (int b = 0; b < IdealGaz::blocks; ++b) {
            double P1 = 0, P2 = 0;
            for (int n = 0; n < IdealGaz::stepsPerBlock; ++n) {
                const StepSums& s = steps[t++];
                const double onX = std::abs(s.imp[0]) + std::abs(s.imp[1]),
                             onY = std::abs(s.imp[2]) + std::abs(s.imp[3]),
                             onZ = std::abs(s.imp[4]) + std::abs(s.imp[5]);
                if (onX + onY + onZ != 0) {
                    P1 +=
                        (onX / ((ly + ly) * lz) + onY / ((lx + lx) * lz) + onZ / ((lx + lx) * ly)) /
                        3 / dt;
                }
                if (first || s.E != lastE) {
                    first = false;
                    lastE = s.E;
                    formula = ((s.E * 0.6666666666666666) / nk * nk) / ((lx * ly) * lz);
                }
                P2 += formula;
            }
            sumP1 += P1 / IdealGaz::stepsPerBlock;
            sumP2 += P2 * 0.001;
        }
        benchmark::DoNotOptimize(sumP1);
        benchmark::DoNotOptimize(sumP2);
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

// The walls of a run by calendar, as the step applies them: each coordinate due turned and
// flown on (seed 1's box is longer than 2r, so the wall it flies toward is the one it meets).
// `turned` is told of each reflection in z: its step, particle, place, move and next turn.
template <class Turned>
void runWalls(IdealGaz& gas, WallCalendar& walls, Turned turned)
{
    const double l[3] = {gas.lx, gas.ly, gas.lz};
    walls.rebuild(gas.particles(), l, gas.r, 0);
    std::vector<double> v[3] = {{gas.vx.get(), gas.vx.get() + IdealGaz::N},
                                {gas.vy.get(), gas.vy.get() + IdealGaz::N},
                                {gas.vz.get(), gas.vz.get() + IdealGaz::N}};
    double sums[2] = {0, 0};
    for (IdealGaz::Step t = 0; t < stepsPerRun; ++t) {
        for (const int q : walls.due(t)) {
            const int i = q / 3, a = q % 3;
            const double c = walls.there(q);
            double& u = v[a][static_cast<std::size_t>(i)];
            IdealGaz::bounce(u, sums[u > 0 ? 1 : 0]);
            walls.retrack(i, a, IdealGaz::flown(c, u), t + 1, u);
            if (a == 2) {
                turned(t, i, c, u * IdealGaz::dt, walls.next(i, 2));
            }
        }
    }
    benchmark::DoNotOptimize(sums);
}

struct Turn {
    IdealGaz::Step step;
    int i;
    double z, s;
    IdealGaz::Step next;
};

// The two calendars of a run, each alone over seed 1's 10000 steps: beside the run and its
// floor, where the run's time goes. The walls' calendar: its reflections and the flights
// after them, with nothing else. The pairs' calendar: made at step 0, then each step's
// opening, and a new reference for each reflection in z, replayed from the run.
void BM_RunWalls(benchmark::State& state)
{
    for (auto _ : state) {
        IdealGaz gas(seed);
        const auto walls = std::make_unique<WallCalendar>();
        runWalls(gas, *walls, [](IdealGaz::Step, int, double, double, IdealGaz::Step) {});
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

void BM_RunWindows(benchmark::State& state)
{
    IdealGaz gas(seed);
    Speeds speeds;
    speeds.learn(gas.particles());
    std::vector<double> z(gas.z.get(), gas.z.get() + IdealGaz::N), s(IdealGaz::N);
    std::vector<IdealGaz::Step> next(IdealGaz::N);
    std::vector<Turn> turns;
    {
        const auto walls = std::make_unique<WallCalendar>();
        runWalls(gas, *walls,
                 [&turns](IdealGaz::Step t, int i, double c, double move, IdealGaz::Step n) {
                     turns.push_back({t, i, c, move, n});
                 });
        const double l[3] = {gas.lx, gas.ly, gas.lz};
        walls->rebuild(gas.particles(), l, gas.r, 0);
        for (int i = 0; i < IdealGaz::N; ++i) {
            s[static_cast<std::size_t>(i)] = gas.vz[i] * IdealGaz::dt;
            next[static_cast<std::size_t>(i)] = walls->next(i, 2);
        }
    }
    for (auto _ : state) {
        const auto pairs = std::make_unique<PairCalendar>(IdealGaz::pairPath());
        pairs->rebuild(z, s, next, 0, speeds.dcut());
        auto turn = turns.begin();
        for (IdealGaz::Step t = 0; t < stepsPerRun; ++t) {
            benchmark::DoNotOptimize(pairs->open(t));
            for (; turn != turns.end() && turn->step == t; ++turn) {
                pairs->retrack(turn->i, turn->z, t, turn->s, turn->next);
            }
        }
        benchmark::DoNotOptimize(pairs->watching().size());
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

// The run's 10000 steps with the pair pass `pass`; the per-step pressure sums they leave out
// are a few dozen flops against the 4950 square roots and divisions of a step.
void timeRunSteps(benchmark::State& state, void (*pass)(IdealGaz&))
{
    for (auto _ : state) {
        IdealGaz gas(seed);
        for (int t = 0; t < stepsPerRun; ++t) {
            gas.E = 0;
            pass(gas);
            gas.changespeedwall();
            gas.Verle();
        }
        benchmark::DoNotOptimize(gas.E);
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

void BM_RunPlain(benchmark::State& state) { timeRunSteps(state, plainchangeforce); }

// The bound for a whole run: the same 10000 x 4950 values, and nothing else.
void timeRunBound(benchmark::State& state, BoundLoop bound)
{
    const auto data = boundData();
    for (auto _ : state) {
        for (int t = 0; t < stepsPerRun; ++t) {
            bound(data->d2, data->s, BoundData::n);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(data->s[0]);
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

BENCHMARK(BM_PairPassPlainSameFlags);
BENCHMARK(BM_PairPassPlain);
BENCHMARK(BM_Step);
BENCHMARK(BM_StepPlain);
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunBySteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunZeroComponent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFullSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunWalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunWindows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPlain)->Unit(benchmark::kMillisecond);

// Google Benchmark 1.8 replaced Run::error_occurred with Run::skipped (0 when the run ran).
template <class R>
bool failed(const R& run)
{
    if constexpr (requires { run.skipped; }) {
        return run.skipped != decltype(run.skipped){};
    } else {
        return run.error_occurred;
    }
}

// A run's real time per iteration in seconds, whatever time unit the benchmark reports in.
double seconds(const benchmark::BenchmarkReporter::Run& run)
{
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// Console output as usual, then the ratios, from the median over repetitions when there
// are several (--benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (failed(run)) {
                continue;
            }
            auto& times = seconds_[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                times.push_back(seconds(run));
            } else if (run.aggregate_name == "median") {
                times.assign(1, seconds(run));
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::string chosen = IdealGaz::pairPath().name;
        std::printf("pair pass of this CPU: %s\n", chosen.c_str());
        for (const auto& path : IdealGaz::pairPaths()) {
            const std::string name = path.name;
            ratio("BM_PairPass/" + name, "BM_Bound/" + name, name + ": pair pass / its bound");
            ratio("BM_RunSteps/" + name, "BM_RunBound/" + name, name + ": run / its bound run");
        }
        ratio("BM_Run", "BM_RunFloor", "run / its floor (the sums of the report alone)");
        ratio("BM_RunWalls", "BM_Run", "the walls' calendar alone / run");
        ratio("BM_RunWindows", "BM_Run", "the pairs' calendar alone / run");
        ratio("BM_RunFullSteps", "BM_Run", "run of full steps / run");
        ratio("BM_RunBySteps", "BM_Run", "10000 step() / one cycle() (seed 1)");
        ratio("BM_RunZeroComponent", "BM_Run", "run with a zero component (seed 119) / run");
        ratio("BM_RunFullSteps", "BM_RunBound/" + chosen,
              "run of full steps (" + chosen + ") / its bound run");
        ratio("BM_PairPassPlain", "BM_PairPass/" + chosen,
              "speed-up on the plain loop at plain -O2, scalar");
        ratio("BM_PairPassPlainSameFlags", "BM_PairPass/" + chosen,
              "speed-up on the plain loop, same flags");
        ratio("BM_StepPlain", "BM_Step", "speed-up of a step, plain -O2 loop");
        ratio("BM_RunPlain", "BM_Run", "speed-up of a run, plain -O2 loop");
    }

private:
    // slow / fast, where both ran (a path this CPU cannot run is not timed).
    void ratio(const std::string& slow, const std::string& fast, const std::string& what)
    {
        if (seconds_.contains(slow) && seconds_.contains(fast)) {
            std::printf("%-50s %5.2fx\n", what.c_str(),
                        median(seconds_[slow]) / median(seconds_[fast]));
        }
    }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Every path this CPU supports, each with the bound for its instruction set. BM_Step and
    // BM_Run run changeforce(), so the path the chooser takes on this CPU.
    benchmark::AddCustomContext("pair pass", IdealGaz::pairPath().name);
    for (const auto& path : IdealGaz::pairPaths()) {
        if (!path.supported()) {
            continue;
        }
        const BoundLoop bound = boundLoop(path.name);
        if (bound == nullptr) {
            std::fprintf(stderr, "no bound is built for the pair path %s\n", path.name);
            return 1;
        }
        const std::string name = path.name;
        const auto pass = path.pass;
        benchmark::RegisterBenchmark(("BM_Bound/" + name).c_str(),
                                     [bound](benchmark::State& s) { timeBound(s, bound); });
        benchmark::RegisterBenchmark(("BM_PairPass/" + name).c_str(),
                                     [pass](benchmark::State& s) { timePairPass(s, pass); });
        benchmark::RegisterBenchmark(("BM_RunBound/" + name).c_str(), [bound](benchmark::State& s) {
            timeRunBound(s, bound);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_RunSteps/" + name).c_str(), [pass](benchmark::State& s) {
            timeRunSteps(s, pass);
        })->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
