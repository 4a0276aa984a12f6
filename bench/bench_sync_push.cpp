// The push side of sync on a large profile: one 500-row batch of mixed changes read, folded and
// given its bases, and turning sync on (the whole profile queued).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "bench/bench_profile.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/sync_repo.hpp"

using namespace orvane::storage;
using orvane::bench::must;
using orvane::bench::small_run;
using orvane::bench::TempProfile;

namespace {

const int kRows = small_run() ? 1'000 : 50'000;  // tasks, and as many notes

void fill(Store& store) {
    const std::string device = must(ensure_device_id(store));
    auto tx = must(Transaction::begin(store));
    orvane::bench::add_tasks_and_notes(store, kRows, device);
    must(set_setting(store, "sync_on", "1"));
    // The batch: edits of tasks and notes spread over the profile, a few edited twice, deletions
    // of gone rows, settings; every third row with a change base.
    must(store.exec("DELETE FROM sync_outbox; DELETE FROM sync_change_bases"));
    const int step = kRows / 200;
    for (int i = 0; i < 200; ++i) {
        const std::string task = fmt::format("{{\"id\":{}}}", 1 + i * step), note = fmt::format("{{\"id\":{}}}", 2 + i * step);
        for (const auto& [table, key] : {std::pair{"tasks", task}, {"notes", note}}) {
            must(store.execute("INSERT INTO sync_outbox (table_name, device_id, key, stamp) VALUES (?1, ?2, ?3, 's')", table, device, key));
            if (i % 3 == 0)
                must(store.execute("INSERT INTO sync_change_bases VALUES (?1, ?2, 7, '{}')", table, key));
        }
    }
    for (int i = 0; i < 50; ++i)
        must(store.execute("INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('tasks', ?1, ?2, 1, 's')",
                           device, fmt::format("{{\"id\":{}}}", 10'000'000 + i)));
    for (int i = 0; i < 50; ++i) {
        const std::string key = fmt::format("k{}", i);
        must(set_setting(store, key, "v"));
    }
    must(tx.commit());
}

Store& profile() {
    static TempProfile p;
    static const bool filled = (fill(p.store()), true);
    (void)filled;
    return p.store();
}

void BM_PushBatch(benchmark::State& state) {
    Store& store = profile();
    size_t records = 0;
    for (auto _ : state) {
        auto batch = must(load_push_batch(store, 500));
        auto push = must(build_push_records(store, batch.records, batch.last_seq));
        records = push.size();
        benchmark::DoNotOptimize(push);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_PushBatch)->Unit(benchmark::kMillisecond);

void BM_EnableSync(benchmark::State& state) {
    Store& store = profile();
    for (auto _ : state) must(enable_sync(store));
    state.counters["queued"] = static_cast<double>(must(pending_outbox_count(store)));
}
// Runs after the batch: it refills the queue the batch reads.
BENCHMARK(BM_EnableSync)->Unit(benchmark::kMillisecond)->Iterations(small_run() ? 1 : 3);

}  // namespace

BENCHMARK_MAIN();
