// Recounting today, rebuilding all statistics and the start-up backfill on the three-year profile
// plus 10,000 tasks and 50,000 notes of 2 KB (the note and task counters scan those tables).
// Goals: a recount of today under 50 ms, a full rebuild under 3 s. ORVANE_BENCH_SMALL=1: ten
// days, 100 tasks, 500 notes.
#include <benchmark/benchmark.h>

#include "app/days/counting.hpp"
#include "app/ground/day.hpp"
#include "bench/three_year_profile.hpp"

namespace {

using namespace orvane;
using bench::must;
using bench::Profile;

template <class T>
T must_ok(std::expected<T, std::string> r) {
    if (!r) throw std::runtime_error(r.error());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

Profile& profile() {
    static Profile p = [] {
        Profile made = Profile::make(bench::three_year_days());
        const int tasks = bench::small_run() ? 100 : 10'000;
        const int notes = bench::small_run() ? 500 : 50'000;
        auto tx = must(storage::Transaction::begin(made.store));
        auto task = must(made.store.prepare(
            "INSERT INTO tasks (id, title, status, created_at, completed_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
        auto note = must(made.store.prepare(
            "INSERT INTO notes (id, body, origin, in_focus, triaged_at, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)"));
        const std::string body(2048, 'n');
        for (int i = 1; i <= tasks; ++i) {
            const core::UtcTime at = core::add_secs(core::local_midnight(bench::kFirstDay, bench::kZone), i * 600);
            const bool done = i % 3 == 0;
            must(task.bind_all(i, "task " + std::to_string(i), done ? "done" : "open", storage::utc_text(at),
                               done ? std::optional(storage::utc_text(core::add_secs(at, 3600))) : std::nullopt));
            must(task.run());
            task.reset();
        }
        for (int i = 1; i <= notes; ++i) {
            const core::UtcTime at = core::add_secs(core::local_midnight(bench::kFirstDay, bench::kZone), i * 120);
            const bool parked = i % 2 == 0;
            must(note.bind_all(i, body, parked ? "parked" : "typed", parked ? 1 : 0,
                               i % 4 == 0 ? std::optional(storage::utc_text(at)) : std::nullopt, storage::utc_text(at)));
            must(note.run());
            note.reset();
        }
        must(tx.commit());
        must(storage::set_setting(made.store, "day_zone_secs", std::to_string(bench::kZone)));
        app::load_day_zone(made.store);
        return made;
    }();
    return p;
}

core::Date last_day() { return core::add_days(bench::kFirstDay, profile().days - 1); }
core::UtcTime evening() { return core::add_secs(core::local_midnight(last_day(), bench::kZone), 20 * 3600); }

void BM_RecountToday(benchmark::State& state) {
    Profile& p = profile();
    for (auto _ : state) benchmark::DoNotOptimize(must_ok(app::stats::recount_day(p.store, last_day(), 6, evening())));
}

// The two parts a recount of today repeats: the lifetime counters (read twice: to unlock and for
// the near entries) and the count itself.
void BM_AchievementCounters(benchmark::State& state) {
    Profile& p = profile();
    for (auto _ : state)
        benchmark::DoNotOptimize(must_ok(app::stats::read_achievement_counters(p.store, 10, last_day())));
}

void BM_CountDayAtomic(benchmark::State& state) {
    Profile& p = profile();
    for (auto _ : state) benchmark::DoNotOptimize(must_ok(app::stats::count_day_atomic(p.store, last_day(), 6, evening())));
}

void BM_RebuildAllStats(benchmark::State& state) {
    Profile& p = profile();
    for (auto _ : state) benchmark::DoNotOptimize(must_ok(app::stats::rebuild_all_stats(p.store, evening())));
    state.counters["days"] = p.days;
}

// The one-off backfill of start-up: every day with data counted on its own.
void BM_XpBackfill(benchmark::State& state) {
    Profile& p = profile();
    for (auto _ : state) {
        state.PauseTiming();
        must(p.store.exec("DELETE FROM settings WHERE key = 'xp_v2_backfill'"));
        state.ResumeTiming();
        must_ok(app::stats::run_xp_v2_backfill(p.store, evening()));
    }
    state.counters["days"] = p.days;
}

}  // namespace

BENCHMARK(BM_RecountToday)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AchievementCounters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountDayAtomic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildAllStats)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XpBackfill)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
