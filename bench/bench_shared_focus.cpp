// The publication that follows every timer commit, the watcher's once-a-second ones included:
// for an unchanged running timer it reads one setting, renders the ten values and finds them
// equal to the last published text (goal: at most 20 µs).
#include <benchmark/benchmark.h>

#include "app/ground/state.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "bench/bench_app.hpp"
#include "core/pomodoro.hpp"

namespace {

using namespace orvane;

void BM_PublishUnchangedTimer(benchmark::State& st) {
    bench::BenchApp b("shared-focus");
    b.clock.set(core::UtcTime::from_unix(1'772'442'000));
    b.start();
    app::StateGuard state = app::lock_state(*b.application->state());
    core::Machine m = core::new_machine(core::Durations{}, false, false);
    core::machine_start(m, b.clock.now_utc(), 42);
    state->machine = m;
    app::reset_shared_focus();
    app::publish_focus_snapshot(*state);  // the first publication stores the text
    for (auto _ : st) {
        app::publish_focus_snapshot(*state);
        benchmark::ClobberMemory();
    }
    app::reset_shared_focus();
}
BENCHMARK(BM_PublishUnchangedTimer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
