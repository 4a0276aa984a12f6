// The game's two big answers over a long history: `game_state` and `shop_state` with 100,000
// token ledger rows, three years of day rows and their focus segments (goal: 20 ms each).
// ORVANE_BENCH_SMALL=1: 1,000 rows and ten days.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "app/days/counting.hpp"
#include "app/ground/app.hpp"
#include "app/ground/state.hpp"
#include "app/shell/setup.hpp"
#include "bench/bench_app.hpp"
#include "bench/three_year_profile.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_windows.hpp"
#include "storage/ids.hpp"

namespace {

using namespace orvane;
using bench::must;

struct GameFixture {
    std::filesystem::path dir;
    app::AppContext context;
    platform::FakeClock clock{core::UtcTime::from_unix(1'798'000'000)};  // early 2027
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    std::unique_ptr<app::App> application;

    GameFixture() {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("orvane-bench-game-" + std::to_string(rd()));
        app::make_context(context, app::AssetTables{});
        application = std::make_unique<app::App>(context, app::Services{&clock, &locale, &windows}, dir / "app.orvane");
        bench::setup_or_abort(*application);
        auto state = app::lock_state(*application->state());
        fill(*state->store, bench::small_run() ? 1'000 : 100'000, bench::three_year_days());
    }
    ~GameFixture() {
        application.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Ledger rows over the three years (awards, spends, a purchase in fifty), one day row per
    // day and the day's nine focus segments.
    static void fill(storage::Store& s, int ledger_rows, int days) {
        const std::string device = must(storage::ensure_device_id(s));
        const int64_t band = storage::band_start(device);
        const core::UtcTime first = core::local_midnight(bench::kFirstDay, 0);
        auto tx = must(storage::Transaction::begin(s));
        auto token = must(s.prepare(
            "INSERT INTO token_ledger (id, device_id, ts, delta, reason) VALUES (?1, ?2, ?3, ?4, ?5)"));
        const int64_t span = int64_t{days} * 86400;
        for (int i = 0; i < ledger_rows; ++i) {
            const char* reason = i % 50 == 7 ? "shop:gold" : i % 4 == 3 ? "spent:news.test" : "focus_clean";
            must(token.bind_all(band + 1 + i, device, storage::utc_text(core::add_secs(first, span * i / ledger_rows)),
                                i % 4 == 3 ? -1 : 1, reason));
            must(token.run());
            token.reset();
        }
        auto day = must(s.prepare(
            "INSERT INTO day_stats (date, focus_secs, completed_focus, aborted_focus, violations_count, quality_score, "
            "xp_earned, tokens_spent, computed_at) VALUES (?1, 13500, 9, 0, 1, 80, 150, 1, '2027-01-01T00:00:00Z')"));
        auto seg = must(s.prepare(
            "INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome, worked_secs, mode) "
            "VALUES (?1, ?2, 'focus', 1500, ?3, ?4, 'completed', 1500, 'scheduled')"));
        int64_t seg_id = band;
        for (int d = 0; d < days; ++d) {
            const core::Date date = core::add_days(bench::kFirstDay, d);
            must(day.bind_all(core::format_date(date)));
            must(day.run());
            day.reset();
            core::UtcTime t = core::add_secs(core::local_midnight(date, 0), 9 * 3600);
            for (int f = 0; f < 9; ++f) {
                must(seg.bind_all(++seg_id, device, storage::utc_text(t), storage::utc_text(core::add_secs(t, 1500))));
                must(seg.run());
                seg.reset();
                t = core::add_secs(t, 1800);
            }
        }
        must(tx.commit());
    }

    void call(const char* command) {
        bool ok = false;
        application->invoke(platform::CommandRequest{{"main", true}, command, "{}", false},
                            [&ok](platform::Reply r) { ok = r.ok; });
        if (!ok) throw std::runtime_error(std::string(command) + " failed");
    }
};

GameFixture& fixture() {
    static GameFixture f;
    return f;
}

void BM_GameState(benchmark::State& state) {
    GameFixture& f = fixture();
    for (auto _ : state) f.call("game_state");
}

void BM_ShopState(benchmark::State& state) {
    GameFixture& f = fixture();
    for (auto _ : state) f.call("shop_state");
}

// The longest focus run of all time, a walk over every segment, which `game_state` includes.
void BM_ChainBest(benchmark::State& state) {
    GameFixture& f = fixture();
    for (auto _ : state) {
        auto s = app::lock_state(*f.application->state());
        benchmark::DoNotOptimize(app::stats::longest_focus_run(*s->store));
    }
}

}  // namespace

BENCHMARK(BM_ChainBest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShopState)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
