// The statistics screen's reads over the three-year profile (bench/three_year_profile.hpp): one
// day's detail, break seconds over a 42-day month grid and the program table of 31 days with
// totals. Each is meant to stay below 25 ms.
#include <benchmark/benchmark.h>

#include "app/cmd/stats/reports.hpp"
#include "app/ground/day.hpp"
#include "bench/three_year_profile.hpp"

namespace {

using namespace orvane;
using bench::Profile;

Profile& profile() {
    static Profile p = [] {
        Profile made = Profile::make(bench::three_year_days());
        bench::must(storage::set_setting(made.store, "day_zone_secs", std::to_string(bench::kZone)));
        app::load_day_zone(made.store);
        return made;
    }();
    return p;
}

template <class T>
T ok(app::stats::Out<T> r) {
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
}

core::Date day_at(int d) { return core::add_days(bench::kFirstDay, d); }

void BM_StatsDay(benchmark::State& state) {
    Profile& p = profile();
    const core::UtcTime now = core::local_midnight(day_at(p.days), bench::kZone);
    int d = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ok(app::stats::day_detail(p.store, core::format_date(day_at(d)), now, false)));
        d = (d + 1) % p.days;
    }
}

void BM_BreakSecs42Days(benchmark::State& state) {
    Profile& p = profile();
    const int last = p.days - 1;
    const core::Date from = day_at(std::max(0, last - 41));
    for (auto _ : state)
        benchmark::DoNotOptimize(ok(app::stats::break_seconds_by_day(p.store, core::format_date(from),
                                                                     core::format_date(day_at(last)), true, false)));
}

void BM_AppsMonthWithTotals(benchmark::State& state) {
    Profile& p = profile();
    const int last = p.days - 1;
    const core::Date from = day_at(std::max(0, last - 30));
    const std::string kind = state.range(0) == 0 ? "app" : "site";
    for (auto _ : state)
        benchmark::DoNotOptimize(ok(app::stats::app_report(p.store, core::format_date(from),
                                                           core::format_date(day_at(last)), kind, true, false)));
}

}  // namespace

BENCHMARK(BM_StatsDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreakSecs42Days)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppsMonthWithTotals)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
