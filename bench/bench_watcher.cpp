// One watcher tick during a focus: the scripted foreground (a browser on a site no rule names),
// the timer's advance, activity, and the enforcement decision over 400 user patterns, in a
// temporary profile. Goal: a median under 1 ms.
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/enforcement/enforcement_config.hpp"
#include "app/ground/app.hpp"
#include "app/shell/setup.hpp"
#include "app/watcher/watcher.hpp"
#include "bench/bench_app.hpp"
#include "bench/bench_profile.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_windows.hpp"
#include "storage/rules_repo.hpp"

namespace {

using namespace orvane;

struct WatcherFixture : bench::BenchApp {
    std::unique_ptr<platform::FakeForeground> foreground;
    app::WatcherMemory memory;

    explicit WatcherFixture(int patterns) : BenchApp("watcher") {
        {
            std::ofstream script(dir / "foreground.jsonl");
            script << R"({"exe":"/usr/lib/chromium/chromium","class":"Chromium","address":"https://docs.example.org/page"})"
                   << '\n';
        }
        foreground = std::make_unique<platform::FakeForeground>((dir / "foreground.jsonl").string());
        clock.set(*core::parse_utc("2026-03-02T09:00:00Z"));
        start();
        {
            auto state = app::lock_state(*application->state());
            storage::Store& store = *state->store;
            bench::must(store.exec("BEGIN"));
            for (int i = 0; i < patterns; ++i) {
                if (i % 2 == 0) bench::must(storage::add_rule(store, "site", fmt::format("site{}.example.com", i), clock.now_utc()));
                else bench::must(storage::add_rule(store, "app", fmt::format("/usr/bin/program{}", i), clock.now_utc()));
            }
            bench::must(store.exec("COMMIT"));
            if (!app::reload_enforcement(*state, clock.now_utc())) std::abort();
        }
        std::promise<platform::Reply> started;
        application->invoke(platform::CommandRequest{{"main", true}, "timer_start", R"({"taskId":null})", false},
                            [&](platform::Reply r) { started.set_value(std::move(r)); });
        if (!started.get_future().get().ok) std::abort();
        memory = app::start_watcher_memory(*application, *foreground);
    }
};

void BM_WatcherTick(benchmark::State& state) {
    WatcherFixture f(bench::small_run() ? 40 : 400);
    for (auto _ : state) {
        f.clock.advance_secs(1);
        app::watcher_tick(*f.application, *f.foreground, f.memory);
    }
    state.SetItemsProcessed(state.iterations());
}
// A focus lasts 1,500 ticks: stay inside it, and report the median of the repetitions.
BENCHMARK(BM_WatcherTick)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
