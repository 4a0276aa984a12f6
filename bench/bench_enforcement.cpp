// One enforcement round and one rule match against rule sets of up to 400 site and program
// patterns: the work the watcher does every second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/enforcement.hpp"
#include "core/rules.hpp"

using namespace orvane::core;

namespace {

constexpr UtcTime kNow{1'767'323'000, 0};

bool small_only() {
    const char* v = std::getenv("ORVANE_BENCH_SMALL");
    return v && std::string(v) == "1";
}

void pattern_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(40);
    if (!small_only()) b->Arg(400);
}

// Half sites, half programs; a third of the programs given as full paths.
RuleSet make_rules(int64_t patterns) {
    std::vector<std::string> sites, apps;
    for (int64_t i = 0; i < patterns / 2; ++i) {
        sites.push_back("www.site" + std::to_string(i) + ".example.test");
        apps.push_back(i % 3 == 0 ? "C:\\Programs\\Tool" + std::to_string(i) + "\\tool" + std::to_string(i) + ".exe"
                                  : "Program" + std::to_string(i) + ".exe");
    }
    RuleSet set = compile_rules(sites, apps);
    install_rules(set, sites, apps);
    grant_timed_pass(set, {TargetKind::site, "granted.test"}, 600, kNow, add_secs(kNow, 3600));
    return set;
}

// Targets that match nothing scan every pattern.
void BM_MatchSite(benchmark::State& st) {
    RuleSet set = make_rules(st.range(0));
    ActivityTarget target{TargetKind::site, "deep.sub.blocked.example.test"};
    for (auto _ : st) benchmark::DoNotOptimize(match_target(set, target, kNow, false));
}
BENCHMARK(BM_MatchSite)->Apply(pattern_sizes);

void BM_MatchApp(benchmark::State& st) {
    RuleSet set = make_rules(st.range(0));
    ActivityTarget target{TargetKind::app, "C:\\Games\\Some Game\\Game.exe"};
    for (auto _ : st) benchmark::DoNotOptimize(match_target(set, target, kNow, false));
}
BENCHMARK(BM_MatchApp)->Apply(pattern_sizes);

// The steady tick of a blocked program on screen: overlay up, recorded recently.
void BM_EnforcementRoundBlocked(benchmark::State& st) {
    RuleSet set = make_rules(st.range(0));
    ActivitySample sample;
    sample.exe_path = "C:\\Games\\Some Game\\Game.exe";
    EnforcementState state = new_enforcement_state(2, false);
    for (int64_t s = 0; s < 3; ++s) enforcement_round(state, add_secs(kNow, s), true, sample, set, false);
    UtcTime now = add_secs(kNow, 3);
    for (auto _ : st) benchmark::DoNotOptimize(enforcement_round(state, now, true, sample, set, false));
}
BENCHMARK(BM_EnforcementRoundBlocked)->Apply(pattern_sizes);

// A browser on an allowed site, with the address normalised as the watcher does each tick.
void BM_EnforcementRoundAllowedSite(benchmark::State& st) {
    RuleSet set = make_rules(st.range(0));
    const std::string address = "https://docs.site" + std::to_string(st.range(0) / 2 - 1) + ".example.test/page?q=1";
    EnforcementState state = new_enforcement_state(2, false);
    ActivitySample sample;
    sample.exe_path = "C:\\Browsers\\browser.exe";
    for (auto _ : st) {
        sample.url_host = normalize_site_host(address);
        benchmark::DoNotOptimize(enforcement_round(state, kNow, true, sample, set, false));
    }
}
BENCHMARK(BM_EnforcementRoundAllowedSite)->Apply(pattern_sizes);

}  // namespace

BENCHMARK_MAIN();
