// The pulled side of sync on a large profile: a page of 500 task and note records, half of them
// updates of existing rows, applied in one call.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bench/bench_profile.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/sync_pull.hpp"

using namespace orvane::storage;
using orvane::bench::must;
using orvane::bench::small_run;
using orvane::bench::TempProfile;

namespace {

const int kRows = small_run() ? 1'000 : 50'000;  // tasks, and as many notes

void fill(Store& store) {
    auto tx = must(Transaction::begin(store));
    orvane::bench::add_tasks_and_notes(store, kRows, "other");
    must(set_setting(store, "sync_on", "1"));
    must(tx.commit());
}

Store& profile() {
    static TempProfile p;
    static const bool filled = (fill(p.store()), true);
    (void)filled;
    return p.store();
}

// 125 task updates, 125 new tasks, 125 note updates, 125 new notes; every round newer.
std::vector<VersionedRecord> page(int round) {
    std::vector<VersionedRecord> out;
    const std::string at = fmt::format("2027-01-01T00:{:02}:{:02}Z", round / 60 % 60, round % 60);
    const int step = kRows / 125;
    for (int i = 0; i < 125; ++i) {
        for (int fresh = 0; fresh < 2; ++fresh) {
            const int64_t id = fresh ? int64_t{10'000'000} + round * 1000 + i : 1 + i * step;
            nlohmann::json t{{"id", id},          {"device_id", "other"}, {"title", fmt::format("pulled {} {}", round, i)},
                             {"notes", "n"},      {"status", "open"},     {"priority", "mid"},
                             {"created_at", "c"}, {"updated_at", at},     {"position", 0}};
            out.push_back(VersionedRecord{round + 1, Record{"tasks", "other", id, at, t.dump(), false}});
            nlohmann::json n{{"id", id},       {"device_id", "other"}, {"body", fmt::format("pulled body {} {}", round, i)},
                             {"origin", "note"}, {"created_at", "c"},  {"updated_at", at}};
            out.push_back(VersionedRecord{round + 1, Record{"notes", "other", id, at, n.dump(), false}});
        }
    }
    return out;
}

void BM_ApplyPage(benchmark::State& state) {
    Store& store = profile();
    int round = 0;
    uint32_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto records = page(round++);
        state.ResumeTiming();
        received = must(apply_versioned_records(store, records, std::nullopt, "cursor")).received;
    }
    state.counters["received"] = static_cast<double>(received);
}
BENCHMARK(BM_ApplyPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
