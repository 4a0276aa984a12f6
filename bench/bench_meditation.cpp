// The breathing answers over a long history: the moment's state and the journal with 5,000
// recorded practices (goal: under 5 ms each). The smoke run uses 200.
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/ground/app.hpp"
#include "app/practice/meditation.hpp"
#include "app/shell/setup.hpp"
#include "bench/bench_app.hpp"
#include "bench/bench_profile.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_windows.hpp"
#include "storage/meditation_repo.hpp"

namespace {

using namespace orvane;

struct MeditationFixture {
    platform::FakeClock clock;
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    std::filesystem::path dir;
    std::unique_ptr<app::App> app;

    explicit MeditationFixture(int sessions) {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("orvane-bench-meditation-" + std::to_string(rd()));
        clock.set(core::UtcTime::from_unix(1'772'442'000));
        auto* ctx = new app::AppContext;
        app::make_context(*ctx, app::AssetTables{});
        app = std::make_unique<app::App>(*ctx, app::Services{&clock, &locale, &windows, nullptr}, dir / "app.orvane");
        bench::setup_or_abort(*app);
        auto guard = app::lock_state(*app->state());
        storage::Store& store = *guard->store;
        bench::must(store.exec("BEGIN"));
        static constexpr const char* kCodes[] = {"box", "coherent", "sigh", "478", "body_scan"};
        static constexpr const char* kContexts[] = {"break", "solo", "prefocus", "cooldown"};
        static constexpr const char* kOutcomes[] = {"completed", "completed", "gave_up", "broken", "interrupted"};
        // A few practices a day, going back from now.
        for (int i = 0; i < sessions; ++i) {
            const core::UtcTime start = core::add_secs(clock.now_utc(), -int64_t{i} * 7'000 - 3'600);
            bench::must(storage::insert_meditation_session(
                store, {kCodes[i % 5], kContexts[i % 4], kOutcomes[i % 5], 300, start, core::add_secs(start, 300)}));
        }
        bench::must(store.exec("COMMIT"));
    }
    ~MeditationFixture() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

int sessions() { return bench::small_run() ? 200 : 5'000; }

void BM_MeditationState(benchmark::State& state) {
    MeditationFixture f(sessions());
    auto guard = app::lock_state(*f.app->state());
    for (auto _ : state) benchmark::DoNotOptimize(app::meditation_state(*guard, f.clock.now_utc()));
}
BENCHMARK(BM_MeditationState)->Unit(benchmark::kMillisecond);

void BM_MeditationJournal(benchmark::State& state) {
    MeditationFixture f(sessions());
    auto guard = app::lock_state(*f.app->state());
    for (auto _ : state) benchmark::DoNotOptimize(app::meditation_journal(*guard, f.clock.now_utc()));
}
BENCHMARK(BM_MeditationJournal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
