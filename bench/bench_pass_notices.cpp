// The notice steps of a quiet watcher pass: 10,000 tasks and 10,000 notes with reminders none of
// which is due, 100 bell rows, no game news. Goal: under 1 ms a pass.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/notices/watcher_pass.hpp"
#include "bench/bench_app.hpp"
#include "bench/bench_profile.hpp"
#include "storage/notifications_repo.hpp"

namespace {

using namespace orvane;

struct QuietPass : bench::BenchApp {
    app::notices::PassMarks marks;

    explicit QuietPass(int rows) : BenchApp("pass-notices") {
        clock.set(*core::parse_utc("2026-03-02T09:00:00Z"));
        start();
        auto state = app::lock_state(*application->state());
        storage::Store& store = *state->store;
        bench::must(store.exec("BEGIN"));
        for (int i = 1; i <= rows; ++i) {
            bench::must(store.execute(fmt::format(
                "INSERT INTO tasks (id, device_id, title, notes, created_at, updated_at, remind_at) "
                "VALUES ({0}, 'bench', 'задача {0}', '', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2027-01-01T00:00:00Z')",
                i)));
            bench::must(store.execute(fmt::format(
                "INSERT INTO notes (id, device_id, body, origin, created_at, updated_at, remind_at) "
                "VALUES ({0}, 'bench', 'заметка {0}', 'note', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2027-01-01T00:00:00Z')",
                i)));
        }
        for (int i = 0; i < 100; ++i)
            bench::must(storage::insert_notification(store, {"debt", "Долг", std::to_string(i), std::nullopt}, clock.now_utc()));
        bench::must(store.exec("COMMIT"));
    }
};

void BM_QuietPassNotices(benchmark::State& state) {
    QuietPass f(bench::small_run() ? 1000 : 10000);
    for (auto _ : state) {
        f.clock.advance_secs(1);
        const core::UtcTime now = f.clock.now_utc();
        auto s = app::lock_state(*f.application->state());
        auto pass = app::notices::gather_pass_notices(*s, f.marks, {now, 540, 0, std::nullopt, std::nullopt});
        benchmark::DoNotOptimize(pass);
    }
}
BENCHMARK(BM_QuietPassNotices)->Unit(benchmark::kMicrosecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
