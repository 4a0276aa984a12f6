// Rows whose parent has not arrived wait in sync_parked; rows that cannot be written wait in
// sync_rejected. Both are tried again: parked rows when their parent comes, rejected rows when
// the service sends them again or the user asks.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "storage/sql_text.hpp"
#include "storage/sync_pull.hpp"

namespace orvane::storage {

namespace {

struct ForeignKeyRef {
    std::string from;
    std::string table;
    bool not_null = false;
};

Result<std::vector<ForeignKeyRef>> foreign_keys(StatementCache& cache, std::string_view table) {
    auto stmt = cache.get("SELECT f.\"from\", f.\"table\", t.\"notnull\"\n         FROM pragma_foreign_key_list(?1) f "
                          "JOIN pragma_table_info(?1) t ON t.name = f.\"from\"");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind(1, table); !st) return fail(std::move(st.error()));
    std::vector<ForeignKeyRef> refs;
    auto st = (*stmt)->each_row([&](const Statement& s) -> Status {
        ForeignKeyRef r{s.text(0), s.text(1), s.int64(2) != 0};
        // Names go into statement text: a plain column and a parent from the fixed list only.
        if (!is_plain_identifier(r.from) || !is_synced_table(r.table)) return {};
        refs.push_back(std::move(r));
        return {};
    });
    if (!st) return fail(std::move(st.error()));
    return refs;
}

Status park_row(StatementCache& cache, const SyncTable& t, int64_t rowid, std::string_view waits_table,
                std::optional<int64_t> waits_id) {
    auto columns = cache.columns(t.name);
    if (!columns) return fail(std::move(columns.error()));
    auto stmt = cache.get(fmt::format(
        "INSERT INTO sync_parked (table_name, key, device_id, payload, waits_table, waits_id, parked_at)\n"
        "             SELECT '{0}', {1}, device_id, {2}, ?2, ?3, {3} FROM {0} WHERE rowid = ?1\n"
        "             ON CONFLICT(table_name, key) DO UPDATE SET\n"
        "                 device_id = excluded.device_id, payload = excluded.payload,\n"
        "                 waits_table = excluded.waits_table, waits_id = excluded.waits_id",
        t.name, key_expression(t.key_columns, ""), payload_expression(**columns, "", ", "),
        "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')"));
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(rowid, waits_table, waits_id); !st) return st;
    return (*stmt)->run();
}

// A required reference, or one that is part of the key (it cannot be cleared), deletes the row.
Status detach_or_delete_row(StatementCache& cache, const SyncTable& t, std::string_view column, int64_t rowid, bool remove) {
    auto stmt = cache.get(remove ? fmt::format("DELETE FROM {} WHERE rowid = ?1", t.name)
                                 : fmt::format("UPDATE {} SET {} = NULL WHERE rowid = ?1", t.name, quote_identifier(column)));
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind(1, rowid); !st) return st;
    return (*stmt)->run();
}

}  // namespace

Status record_rejection(StatementCache& cache, const Record& record, int64_t revision, std::string_view error) {
    auto stmt = cache.get(
        "INSERT INTO sync_rejected(table_name,device_id,local_id,updated_at,payload,revision,error)\n"
        "        VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(table_name,device_id,local_id) DO UPDATE SET\n"
        "        updated_at=excluded.updated_at,payload=excluded.payload,revision=excluded.revision,error=excluded.error,"
        "attempts=sync_rejected.attempts+1");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(record.table_name, record.device_id, record.local_id, record.updated_at, record.payload,
                                    revision, error);
        !st)
        return st;
    return (*stmt)->run();
}

Result<uint32_t> count_rejected(Store& store) {
    auto n = store.query_value<int64_t>("SELECT COUNT(*) FROM sync_rejected");
    if (!n) return fail(std::move(n.error()));
    return static_cast<uint32_t>(n->value_or(0));
}

Result<ApplyOutcome> retry_rejected_records(Store& store) {
    std::vector<VersionedRecord> records;
    auto st = store.for_each(
        "SELECT table_name,device_id,local_id,updated_at,payload,revision FROM sync_rejected ORDER BY attempts LIMIT 100",
        [&](const Statement& s) {
            records.push_back(VersionedRecord{s.int64(5), Record{s.text(0), s.text(1), s.int64(2), s.text(3), s.text(4), false}});
        });
    if (!st) return fail(std::move(st.error()));
    return apply_versioned_records(store, records, std::nullopt, std::nullopt);
}

Status park_orphan_rows(StatementCache& cache, const AppliedKeys& applied) {
    std::set<std::pair<std::string, std::string>> handled;
    std::unordered_map<std::string, std::vector<ForeignKeyRef>> refs_of;
    for (const auto& pair : applied) {
        if (!handled.insert(pair).second) continue;
        const SyncTable* t = find_sync_table(pair.first);
        if (!t) continue;
        auto it = refs_of.find(pair.first);
        if (it == refs_of.end()) {
            auto refs = foreign_keys(cache, t->name);
            if (!refs) return fail(std::move(refs.error()));
            it = refs_of.emplace(pair.first, std::move(*refs)).first;
        }
        for (const ForeignKeyRef& ref : it->second) {
            const std::string col = quote_identifier(ref.from);
            auto stmt = cache.get(fmt::format("SELECT rowid, {0} FROM {1}\n                         WHERE {2} AND {0} IS NOT NULL\n"
                                              "                           AND NOT EXISTS (SELECT 1 FROM {3} WHERE id = {1}.{0})",
                                              col, t->name, key_match_clause(t->key_columns, "$"), ref.table));
            if (!stmt) return fail(std::move(stmt.error()));
            if (auto st = (*stmt)->bind(1, pair.second); !st) return st;
            auto row = (*stmt)->step();
            if (!row) return fail(std::move(row.error()));
            if (!*row) continue;
            const int64_t rowid = (*stmt)->int64(0), waits = (*stmt)->int64(1);
            (*stmt)->reset();
            if (auto st = park_row(cache, *t, rowid, ref.table, waits); !st) return st;
            const bool in_key = std::find(t->key_columns.begin(), t->key_columns.end(), ref.from) != t->key_columns.end();
            if (auto st = detach_or_delete_row(cache, *t, ref.from, rowid, ref.not_null || in_key); !st) return st;
        }
    }
    return {};
}

Result<uint32_t> release_parked_rows(StatementCache& cache, std::string_view device_id, int64_t seq_bound,
                                     AppliedKeys& applied) {
    Store& store = cache.store();
    if (auto st = store.exec("DELETE FROM sync_parked WHERE parked_at < strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-30 days')"); !st)
        return fail(std::move(st.error()));
    auto rows = store.query_rows<std::string, std::string, std::string, std::string, std::string, std::optional<int64_t>>(
        "SELECT table_name, key, device_id, payload, waits_table, waits_id FROM sync_parked");
    if (!rows) return fail(std::move(rows.error()));
    uint32_t total = 0;
    for (auto& [table, key, device, payload, waits_table, waits_id] : *rows) {
        const SyncTable* t = find_sync_table(table);
        const SyncTable* parent = find_sync_table(waits_table);
        if (t && parent && waits_id) {
            auto exists = cache.get(fmt::format("SELECT EXISTS (SELECT 1 FROM {} WHERE id = ?1)", parent->name));
            if (!exists) return fail(std::move(exists.error()));
            if (auto st = (*exists)->bind(1, *waits_id); !st) return fail(std::move(st.error()));
            if (auto st = (*exists)->step(); !st) return fail(std::move(st.error()));
            if ((*exists)->int64(0) == 0) continue;
        }
        if (auto n = store.execute("DELETE FROM sync_parked WHERE table_name = ?1 AND key = ?2", table, key); !n)
            return fail(std::move(n.error()));
        Record rec{table, device, 0, "", payload, false};
        if (t) {
            // Its own identity, so its rejection never takes another row's place.
            auto id = key_identity(cache, t->name, key, device);
            if (!id) return fail(std::move(id.error()));
            std::tie(rec.device_id, rec.local_id) = std::move(*id);
        }
        if (auto st = store.exec("SAVEPOINT sync_record"); !st) return fail(std::move(st.error()));
        auto n = upsert_pulled_record(cache, rec, device_id, seq_bound, applied, false);
        if (n) {
            if (auto st = store.exec("RELEASE sync_record"); !st) return fail(std::move(st.error()));
            if (auto n2 = store.execute("DELETE FROM sync_rejected WHERE table_name=?1 AND device_id=?2 AND local_id=?3",
                                        rec.table_name, rec.device_id, rec.local_id);
                !n2)
                return fail(std::move(n2.error()));
            total += *n;
        } else {
            if (auto st = store.exec("ROLLBACK TO sync_record; RELEASE sync_record"); !st) return fail(std::move(st.error()));
            if (auto st = record_rejection(cache, rec, 0, n.error().text()); !st) return fail(std::move(st.error()));
        }
    }
    return total;
}

}  // namespace orvane::storage
