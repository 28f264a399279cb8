// Cost of the pair pass, of one step and of a whole run, against two yardsticks:
//  - the bound: the one square root and one division per pair that every exact form of
//    the force needs, streamed from one array into another and nothing else. The ratio to
//    it holds on any machine, where an absolute time does not;
//  - the plain pair loop, at plain -O2 and with the pair pass's own flags.
// Prints the ratios, from the medians, at the end of every run.
#include "gas/IdealGaz.h"
#include "plain_pairs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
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

void BM_PairPass(benchmark::State& state)
{
    timePairPass(state, [](IdealGaz& gas) { gas.changeforce(); });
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

void BM_Bound(benchmark::State& state)
{
    const auto data = boundData();
    for (auto _ : state) {
        boundLoop(data->d2, data->s, BoundData::n);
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

void BM_Run(benchmark::State& state)
{
    NullBuffer sink;
    std::streambuf* old = std::cout.rdbuf(&sink);
    for (auto _ : state) {
        IdealGaz gas(seed);
        gas.cycle();
        benchmark::DoNotOptimize(gas.sumP1);
    }
    std::cout.rdbuf(old);
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

// The run's 10000 steps with the plain pair loop; the per-step pressure sums it leaves out
// are a few dozen flops against the 4950 square roots and divisions of a step.
void BM_RunPlain(benchmark::State& state)
{
    for (auto _ : state) {
        IdealGaz gas(seed);
        for (int t = 0; t < stepsPerRun; ++t) {
            gas.E = 0;
            plainchangeforce(gas);
            gas.changespeedwall();
            gas.Verle();
        }
        benchmark::DoNotOptimize(gas.E);
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

// The bound for a whole run: the same 10000 x 4950 values, and nothing else.
void BM_RunBound(benchmark::State& state)
{
    const auto data = boundData();
    for (auto _ : state) {
        for (int t = 0; t < stepsPerRun; ++t) {
            boundLoop(data->d2, data->s, BoundData::n);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(data->s[0]);
    }
    state.SetItemsProcessed(state.iterations() * stepsPerRun);
}

BENCHMARK(BM_Bound);
BENCHMARK(BM_PairPass);
BENCHMARK(BM_PairPassPlainSameFlags);
BENCHMARK(BM_PairPassPlain);
BENCHMARK(BM_Step);
BENCHMARK(BM_StepPlain);
BENCHMARK(BM_RunBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond);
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
        std::printf("pair pass timed: %s\n", IdealGaz::pairPath().name);
        const struct {
            const char *slow, *fast, *what;
        } ratios[] = {
            {"PairPass", "Bound", "pair pass / bound (1 would be the divider's floor)"},
            {"Run", "RunBound", "whole run / bound run"},
            {"PairPassPlain", "PairPass", "speed-up on the plain loop at plain -O2, scalar"},
            {"PairPassPlainSameFlags", "PairPass", "speed-up on the plain loop, same flags"},
            {"StepPlain", "Step", "speed-up of a step, plain -O2 loop"},
            {"RunPlain", "Run", "speed-up of a run, plain -O2 loop"},
        };
        for (const auto& r : ratios) {
            const std::string slow = std::string("BM_") + r.slow,
                              fast = std::string("BM_") + r.fast;
            if (seconds_.contains(slow) && seconds_.contains(fast)) {
                std::printf("%-50s %5.2fx\n", r.what,
                            median(seconds_[slow]) / median(seconds_[fast]));
            }
        }
    }

private:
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
    // The path the gas's changeforce() takes on this CPU, which BM_PairPass, BM_Step and BM_Run
    // time; the bound and the plain loops are built for the build's own target.
    benchmark::AddCustomContext("pair pass", IdealGaz::pairPath().name);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
