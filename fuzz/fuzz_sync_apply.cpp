// Random pulled pages applied to a small profile with sync on: the call either succeeds with
// nothing queued back and nothing quiet left, or fails and changes nothing.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/sync_pull.hpp"
#include "storage/sync_repo.hpp"

using namespace orvane::storage;

namespace {

Store& profile() {
    static std::unique_ptr<Store> store = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) abort();
        auto s = open_store(std::filesystem::path(tmpl) / "profile.db");
        if (!s) abort();
        auto st = s->exec(
            "PRAGMA synchronous = OFF;"
            "INSERT INTO settings (key, value) VALUES ('sync_on', '1') ON CONFLICT(key) DO UPDATE SET value = '1';"
            "INSERT INTO task_lists (id, device_id, name, created_at, updated_at) VALUES (1, 'a', 'l', 'c', 'u');"
            "INSERT INTO tasks (id, device_id, title, list_id, created_at, updated_at) VALUES (2, 'a', 't', 1, 'c', 'u');"
            "INSERT INTO habits (id, device_id, name, color, created_at, updated_at) VALUES (3, 'a', 'h', 1, 'c', 'u');"
            "INSERT INTO sync_outbox (table_name, device_id, key, stamp) VALUES ('tasks', 'a', '{\"id\":2}', 's');");
        if (!st) abort();
        return std::make_unique<Store>(std::move(*s));
    }();
    return *store;
}

constexpr const char* kTables[] = {"task_lists", "tasks", "notes", "habits", "habit_marks", "settings", "segments",
                                   "guests", "task_instances", "violations", "session_annotations", "bogus"};

int64_t count(Store& s, const char* sql) {
    auto v = s.query_value<int64_t>(sql);
    if (!v) abort();
    return v->value_or(-1);
}

}  // namespace

// Lines: a table byte, a revision byte, then the payload text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Store& store = profile();
    std::vector<VersionedRecord> records;
    size_t i = 0;
    while (i + 2 <= size && records.size() < 16) {
        const char* table = kTables[data[i] % std::size(kTables)];
        const int64_t revision = data[i + 1] % 8;
        i += 2;
        size_t end = i;
        while (end < size && data[end] != '\n') ++end;
        std::string payload(reinterpret_cast<const char*>(data + i), end - i);
        i = end + 1;
        records.push_back(VersionedRecord{revision, Record{table, "b", revision, "2024-03-01T10:00:00Z", payload, false}});
    }
    const int64_t queued = count(store, "SELECT count(*) FROM sync_outbox");
    const int64_t rejected = count(store, "SELECT count(*) FROM sync_rejected");
    const int64_t bases = count(store, "SELECT count(*) FROM sync_bases");
    auto out = apply_versioned_records(store, records, std::nullopt, std::nullopt);
    if (count(store, "SELECT count(*) FROM sync_quiet") != 0) abort();
    if (count(store, "SELECT count(*) FROM sync_outbox") != queued) abort();
    if (store.in_transaction()) abort();
    if (out) {
        if (out->rejected != count(store, "SELECT count(*) FROM sync_rejected")) abort();
    } else if (count(store, "SELECT count(*) FROM sync_rejected") != rejected ||
               count(store, "SELECT count(*) FROM sync_bases") != bases) {
        abort();
    }
    return 0;
}
