// The copy of the open profile that profile_export_db writes, through the command with the
// state's lock held for the whole copy, from a profile of 50,000 tasks and 50,000 notes (500 of
// each in the small run). Goal: under 1.5 s.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "app/ground/app.hpp"
#include "app/shell/setup.hpp"
#include "bench/bench_app.hpp"
#include "bench/bench_profile.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_windows.hpp"

namespace {

using namespace orvane;

struct ExportFixture : bench::BenchApp {
    explicit ExportFixture(int rows) : BenchApp("copy") {
        start();
        auto state = app::lock_state(*application->state());
        storage::Store& store = *state->store;
        bench::must(store.exec("BEGIN"));
        bench::add_tasks_and_notes(store, rows, "bench-device");
        bench::must(store.exec("COMMIT"));
    }

    platform::Reply export_once() {
        platform::Reply out{false, "<no answer>"};
        application->invoke(platform::CommandRequest{{"main", true}, "profile_export_db", "{}", false},
                            [&](platform::Reply r) { out = std::move(r); });
        return out;
    }
};

void BM_ExportProfile(benchmark::State& state) {
    const int rows = bench::small_run() ? 500 : 50'000;
    ExportFixture f(rows);
    for (auto _ : state) {
        platform::Reply r = f.export_once();
        state.PauseTiming();
        if (!r.ok) {
            state.SkipWithError(r.body.c_str());
            break;
        }
        // The copy is named by the second: remove it so the next run in that second can write.
        std::filesystem::remove(nlohmann::json::parse(r.body).get<std::string>());
        state.ResumeTiming();
    }
    state.counters["rows"] = 2.0 * rows;
}
BENCHMARK(BM_ExportProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
