// The small reads the watcher repeats every second, storage alone: seven settings and the due task
// and note reminders, on a profile holding a few hundred tasks and notes, some with a reminder
// still ahead. What it shows is the cost of preparing each statement against running it; the
// figure to compare is instructions per pass under callgrind.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "bench/bench_profile.hpp"
#include "core/time.hpp"
#include "storage/notes_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/tasks_repo.hpp"

namespace {

using namespace orvane;

constexpr std::array<std::string_view, 7> kKeys = {"mini_on_leave",      "xp_boost_pending",   "boost_pending",
                                                   "token_double_pending", "pomodoro_focus_min", "strict_mode",
                                                   "device_id"};

void BM_WatcherReads(benchmark::State& state) {
    bench::TempProfile profile;
    storage::Store& store = profile.store();
    const std::string device = bench::must(storage::get_setting(store, "device_id")).value_or("");
    bench::must(store.exec("BEGIN"));
    bench::add_tasks_and_notes(store, bench::small_run() ? 50 : 500, device);
    bench::must(store.execute("UPDATE tasks SET remind_at = '2026-03-02T12:00:00Z' WHERE id % 10 = 0"));
    bench::must(store.execute("UPDATE notes SET remind_at = '2026-03-02T12:00:00Z' WHERE id % 10 = 0"));
    for (std::string_view key : {"mini_on_leave", "strict_mode"}) bench::must(storage::set_setting(store, key, "1"));
    bench::must(store.exec("COMMIT"));
    const core::UtcTime now = *core::parse_utc("2026-03-02T09:00:00Z");
    for (auto _ : state) {
        for (std::string_view key : kKeys) benchmark::DoNotOptimize(bench::must(storage::get_setting(store, key)));
        benchmark::DoNotOptimize(bench::must(storage::due_task_reminders(store, now)));
        benchmark::DoNotOptimize(bench::must(storage::due_note_reminders(store, now)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WatcherReads)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
