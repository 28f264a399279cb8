// Cost of the pair pass, of one step and of a whole run, each against the same work done
// with the plain scalar pair loop. Prints the speedups at the end of every run.
#include "gas/IdealGaz.h"
#include "plain_pairs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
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

void BM_PairPass(benchmark::State& state)
{
    IdealGaz gas(seed);
    for (auto _ : state) {
        gas.changeforce();
        benchmark::DoNotOptimize(gas.fx[0]);
        benchmark::ClobberMemory();
    }
    setPairCounter(state);
}

void BM_PairPassPlain(benchmark::State& state)
{
    IdealGaz gas(seed);
    for (auto _ : state) {
        plainchangeforce(gas);
        benchmark::DoNotOptimize(gas.fx[0]);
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

BENCHMARK(BM_PairPass);
BENCHMARK(BM_PairPassPlain);
BENCHMARK(BM_Step);
BENCHMARK(BM_StepPlain);
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPlain)->Unit(benchmark::kMillisecond);

// Console output as usual, then the ratios of plain to fast, from the median over
// repetitions when there are several (--benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            auto& times = seconds_[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                times.push_back(run.GetAdjustedRealTime());
            } else if (run.aggregate_name == "median") {
                times.assign(1, run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* what : {"PairPass", "Step", "Run"}) {
            const std::string fast = std::string("BM_") + what, plain = fast + "Plain";
            if (seconds_.contains(fast) && seconds_.contains(plain)) {
                std::printf("speedup %-9s %5.2fx (plain scalar loop / vectorised pass)\n", what,
                            median(seconds_[plain]) / median(seconds_[fast]));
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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
