// Cost of reload_enforcement: 400 user rules in the table, 20 running token passes carried over.
// Expected well under 2 ms per reload. ORVANE_BENCH_SMALL=1 uses 40 rules and 2 passes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "app/enforcement/enforcement_config.hpp"
#include "storage/rules_repo.hpp"

using namespace orvane;

namespace {

void reload(benchmark::State& bench) {
    const bool small = std::getenv("ORVANE_BENCH_SMALL") != nullptr;
    const int rules = small ? 40 : 400;
    const int passes = small ? 2 : 20;
    std::random_device rd;
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("orvane-bench-reload-{}", rd());
    std::filesystem::create_directories(dir);
    {
        app::AppState state;
        auto store = storage::open_store(dir / "guest.db");
        if (!store) throw std::runtime_error(store.error().debug());
        state.store = std::move(*store);
        const core::UtcTime now = core::UtcTime::from_unix(1'780'000'000);
        if (!storage::seed_builtin_rules(*state.store, now)) throw std::runtime_error("seed");
        for (int i = 0; i < rules; ++i) {
            const std::string pattern = fmt::format("site{}.example.org", i);
            auto ok = i % 2 == 0 ? storage::add_rule(*state.store, "site", pattern, now)
                                 : storage::add_break_rule(*state.store, "app", fmt::format("/usr/bin/tool{}", i), now);
            if (!ok) throw std::runtime_error(ok.error().debug());
        }
        if (!app::reload_enforcement(state, now)) throw std::runtime_error("reload");
        for (int i = 0; i < passes; ++i)
            core::grant_timed_pass(state.rules, {core::TargetKind::site, fmt::format("pass{}.example", i)}, 3600, now,
                                   core::add_secs(now, 86400));
        for (auto _ : bench) {
            auto ok = app::reload_enforcement(state, now);
            benchmark::DoNotOptimize(ok);
        }
        bench.counters["passes"] = static_cast<double>(state.rules.passes.size());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(reload)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
