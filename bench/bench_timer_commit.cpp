// The watcher's every-second commit: an empty batch during a planned focus (goal: under 20 µs)
// and during an open-ended one, which stores the Machine each time (goal: under 1 ms); and the
// day of an instant, which statistics loops call per row (goal: under 100 ns, no allocation).
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/shell/setup.hpp"
#include "app/timer/timer.hpp"
#include "bench/bench_app.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_windows.hpp"

namespace {

using namespace orvane;

struct TimerFixture {
    platform::FakeClock clock;
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    std::filesystem::path dir;
    std::unique_ptr<app::App> app;

    TimerFixture() {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("orvane-bench-timer-" + std::to_string(rd()));
        clock.set(core::UtcTime::from_unix(1'772'442'000));
        app::AppContext* ctx = new app::AppContext;
        app::make_context(*ctx, app::AssetTables{});
        app = std::make_unique<app::App>(*ctx, app::Services{&clock, &locale, &windows, nullptr}, dir / "app.orvane");
        bench::setup_or_abort(*app);
    }
    ~TimerFixture() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void commit_empty_batches(benchmark::State& state, bool open_ended) {
    TimerFixture f;
    auto guard = app::lock_state(*f.app->state());
    const core::UtcTime start = f.clock.now_utc();
    if (open_ended) (void)core::machine_start_unplanned(guard->machine, core::SegmentKind::focus, start, std::nullopt);
    else (void)core::machine_start(guard->machine, start, std::nullopt);
    for (auto _ : state) {
        auto ok = app::commit_timer_events(*f.app, *guard, {}, guard->machine.chain, start);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_CommitEmptyBatchPlannedFocus(benchmark::State& state) { commit_empty_batches(state, false); }
BENCHMARK(BM_CommitEmptyBatchPlannedFocus);

void BM_CommitEmptyBatchOpenEnded(benchmark::State& state) { commit_empty_batches(state, true); }
BENCHMARK(BM_CommitEmptyBatchOpenEnded);

void BM_DayOf(benchmark::State& state) {
    core::UtcTime t = core::UtcTime::from_unix(1'772'442'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::day_of(t));
        t.secs += 37;
    }
}
BENCHMARK(BM_DayOf);

}  // namespace

BENCHMARK_MAIN();
