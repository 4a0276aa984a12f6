// The habit list and a mark of today on the three-year profile plus 20 habits marked on every
// day of it. Goals: the list under 10 ms, a mark of today with its experience and recount under
// 80 ms. ORVANE_BENCH_SMALL=1: ten days.
#include <benchmark/benchmark.h>

#include "app/days/counting.hpp"
#include "app/days/habits_read.hpp"
#include "app/ground/day.hpp"
#include "bench/three_year_profile.hpp"
#include "storage/game_repo.hpp"
#include "storage/habits_repo.hpp"
#include "storage/settings_repo.hpp"

namespace {

using namespace orvane;
using bench::must;
using bench::Profile;

constexpr int kHabits = 20;

Profile& profile() {
    static Profile p = [] {
        Profile made = Profile::make(bench::three_year_days());
        const core::UtcTime first = core::local_midnight(bench::kFirstDay, bench::kZone);
        auto tx = must(storage::Transaction::begin(made.store));
        for (int h = 0; h < kHabits; ++h) {
            const int64_t id = must(storage::insert_habit(made.store, "habit " + std::to_string(h), h % 6, first));
            for (int d = 0; d < made.days; ++d) {
                const core::Date day = core::add_days(bench::kFirstDay, d);
                const auto state = (d + h) % 7 == 0 ? storage::HabitMarkState::Fail : storage::HabitMarkState::Done;
                must(storage::set_habit_mark(made.store, id, core::format_date(day), state, first));
            }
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

void BM_HabitsList(benchmark::State& state) {
    Profile& p = profile();
    for (auto _ : state) benchmark::DoNotOptimize(must(app::list_habit_views(p.store, last_day())));
}

// What habits_mark does for today: the mark, the experience flip and the recount; the answer's
// list is measured above.
void BM_HabitsMarkToday(benchmark::State& state) {
    Profile& p = profile();
    const std::string today = core::format_date(last_day());
    const int64_t id = must(storage::list_habits(p.store)).front().id;
    bool done = false;
    for (auto _ : state) {
        done = !done;
        const auto mark = done ? storage::HabitMarkState::Done : storage::HabitMarkState::Fail;
        must(storage::set_habit_mark(p.store, id, today, mark, evening()));
        must(storage::toggle_habit_xp(p.store, id, today, done, 5, evening()));
        auto recount = app::stats::recount_day(p.store, last_day(), 6, evening());
        if (!recount) throw std::runtime_error(recount.error());
        benchmark::DoNotOptimize(recount->score);
    }
}

}  // namespace

BENCHMARK(BM_HabitsList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HabitsMarkToday)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
