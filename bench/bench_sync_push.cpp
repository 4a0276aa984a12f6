// The push side of sync on a large profile: one 500-row batch of mixed changes read, folded and
// given its bases, and turning sync on (the whole profile queued).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/sync_repo.hpp"

using namespace orvane::storage;

namespace {

bool small_run() {
    const char* v = std::getenv("ORVANE_BENCH_SMALL");
    return v && std::string_view(v) != "" && std::string_view(v) != "0";
}

const int kRows = small_run() ? 1'000 : 50'000;  // tasks, and as many notes

template <class T>
T must(Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

class TempProfile {
public:
    TempProfile() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        store_ = std::make_unique<Store>(must(open_store(dir_ / "profile.db")));
    }
    ~TempProfile() {
        store_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Store& store() { return *store_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<Store> store_;
};

void fill(Store& store) {
    const std::string device = must(ensure_device_id(store));
    auto tx = must(Transaction::begin(store));
    for (int i = 1; i <= kRows; ++i) {
        must(store.execute("INSERT INTO tasks (id, device_id, title, notes, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, 'some notes', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
                           int64_t{i}, device, fmt::format("task {}", i)));
        must(store.execute("INSERT INTO notes (id, device_id, body, origin, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, 'note', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
                           int64_t{i}, device, fmt::format("note body {}", i)));
    }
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
