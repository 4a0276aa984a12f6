// The watcher's cost in the timer engine: one-second advances of a running machine (segments
// closing and starting on the way), and building one snapshot.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>

#include "core/pomodoro.hpp"
#include "core/pomodoro_snapshot.hpp"

using namespace orvane::core;

namespace {

bool small_run() {
    const char* v = std::getenv("ORVANE_BENCH_SMALL");
    return v && std::string_view(v) != "" && std::string_view(v) != "0";
}

const int64_t kAdvances = small_run() ? 10'000 : 1'000'000;

Machine running_machine(UtcTime start) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, true, true);
    machine_start(m, start, 42);
    return m;
}

void BM_OneSecondAdvances(benchmark::State& state) {
    const UtcTime start = UtcTime::from_unix(1'767'225'600);
    size_t events = 0;
    for (auto _ : state) {
        Machine m = running_machine(start);
        for (int64_t s = 1; s <= state.range(0); ++s)
            events += advance_machine(m, add_secs(start, s)).size();
        benchmark::DoNotOptimize(m);
    }
    state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OneSecondAdvances)->Arg(kAdvances)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
    const UtcTime start = UtcTime::from_unix(1'767'225'600);
    Machine m = running_machine(start);
    TimerProfile p;
    p.id = "work";
    p.name = "Работа";
    p.revision = "2026-01-01T00:00:00Z";
    p.custom_segment.blocked_sites.assign(50, "example.org");
    machine_apply_profile(m, p);
    for (int s = 1; s <= 100; ++s) advance_machine(m, add_secs(start, s));
    for (auto _ : state) benchmark::DoNotOptimize(build_timer_snapshot(m));
}
BENCHMARK(BM_Snapshot);

}  // namespace

BENCHMARK_MAIN();
