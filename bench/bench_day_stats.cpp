// Day counting over the three-year profile (bench/three_year_profile.hpp): the facts of one day,
// and of every day in turn as a rebuild does.
#include <benchmark/benchmark.h>

#include "bench/three_year_profile.hpp"

namespace {

using namespace orvane;
using bench::must;
using bench::Profile;

Profile& profile() {
    static Profile p = Profile::make(bench::three_year_days());
    return p;
}

void BM_OneDayFacts(benchmark::State& state) {
    Profile& p = profile();
    int d = 0;
    for (auto _ : state) {
        auto [from, to] = p.window(d);
        benchmark::DoNotOptimize(must(storage::day_activity_counts(p.store, from, to, 6)));
        d = (d + 1) % p.days;
    }
}

// The deep-work sum alone: it joins activity to segments by segment id, which no index covers,
// so every call reads the whole activity table.
void BM_OneDayLongIntervals(benchmark::State& state) {
    Profile& p = profile();
    int d = 0;
    for (auto _ : state) {
        auto [from, to] = p.window(d);
        benchmark::DoNotOptimize(must(storage::long_interval_focus_secs(p.store, from, to, storage::kLongIntervalSecs)));
        d = (d + 1) % p.days;
    }
}

void BM_EveryDayFacts(benchmark::State& state) {
    Profile& p = profile();
    for (auto _ : state) {
        int64_t completed = 0;
        for (int d = 0; d < p.days; ++d) {
            auto [from, to] = p.window(d);
            completed += must(storage::day_activity_counts(p.store, from, to, 6)).completed_focus;
        }
        benchmark::DoNotOptimize(completed);
    }
    state.counters["days"] = p.days;
}

}  // namespace

BENCHMARK(BM_OneDayFacts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneDayLongIntervals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryDayFacts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
