// Command lookup over every name (and names that miss), and a round trip of one JSON line
// through the headless host: parse, permission check, dispatch, answer, write.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include <benchmark/benchmark.h>

#include "app/dispatch/commands_table.hpp"
#include "app/ground/app.hpp"
#include "app/shell/setup.hpp"
#include "bench/bench_app.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_windows.hpp"
#include "platform/headless/headless_host.hpp"

namespace {

using namespace orvane;

void BM_FindEveryCommand(benchmark::State& state) {
    std::vector<std::string> names;
    for (const auto& c : app::all_commands()) names.emplace_back(c.name);
    for (auto _ : state)
        for (const std::string& n : names) benchmark::DoNotOptimize(app::find_command(n));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_FindEveryCommand);

void BM_FindMisses(benchmark::State& state) {
    const std::vector<std::string> names = {"tasks_get", "Timer_start", "timer_start ", "x", std::string(40, 'a'),
                                            "notes_set_titles"};
    for (auto _ : state)
        for (const std::string& n : names) benchmark::DoNotOptimize(app::find_command(n));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_FindMisses);

struct HeadlessFixture {
    std::filesystem::path dir;
    app::AppContext context;
    platform::FakeClock clock;
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    std::unique_ptr<app::App> application;
    std::istringstream in;
    std::ostringstream out;
    platform::HeadlessHost host{in, out};

    HeadlessFixture() {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(rd()));
        app::make_context(context, app::AssetTables{});
        application = std::make_unique<app::App>(context, app::Services{&clock, &locale, &windows, &host},
                                                 dir / "app.orvane");
        bench::setup_or_abort(*application);
    }
    ~HeadlessFixture() {
        application.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_HeadlessRoundTrip(benchmark::State& state, const char* line) {
    HeadlessFixture f;
    const std::string request = line;
    for (auto _ : state) {
        f.host.handle_line(*f.application, request);
        f.out.str({});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_HeadlessRoundTrip, window_bars,
                  R"({"id":1,"window":"mini","cmd":"window_bars","args":{"night":true}})");
BENCHMARK_CAPTURE(BM_HeadlessRoundTrip, settings_get_all, R"({"id":2,"window":"main","cmd":"settings_get_all"})");
BENCHMARK_CAPTURE(BM_HeadlessRoundTrip, refused, R"({"id":3,"window":"overlay","cmd":"rules_add","args":{}})");

}  // namespace

// These have no sizes: ORVANE_BENCH_SMALL changes nothing here.
BENCHMARK_MAIN();
