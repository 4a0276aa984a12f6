// The push side: the oldest queued changes folded to one per row, filtered to what may leave this
// device, parents first; then each record's revision base and mutation id.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::storage {

namespace {

bool segment_has_revision(std::string_view payload) {
    auto j = nlohmann::json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    auto it = j.find("revision_at");
    return it != j.end() && it->is_string();
}

Result<std::vector<OutboxRow>> read_outbox(StatementCache& cache, uint32_t limit) {
    auto stmt = cache.get("SELECT seq, table_name, device_id, key, deleted, stamp FROM sync_outbox\n"
                          "             ORDER BY seq LIMIT ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    std::vector<OutboxRow> rows;
    if (auto st = (*stmt)->bind(1, limit); !st) return fail(std::move(st.error()));
    auto st = (*stmt)->each_row([&](const Statement& s) {
        rows.push_back(OutboxRow{s.int64(0), s.text(1), s.text(2), s.text(3), s.int64(4) != 0, s.text(5)});
    });
    if (!st) return fail(std::move(st.error()));
    return rows;
}

// The deletion record of a row that is gone: the queued key and stamp in a `__deleted` payload.
Result<Record> deletion_record(StatementCache& cache, const SyncTable& t, const OutboxRow& row) {
    auto stmt = cache.get("SELECT json_object('__deleted', json_object('key', json(?1), 'at', ?2))");
    if (!stmt) return fail(std::move(stmt.error()));
    Statement& s = **stmt;
    if (auto st = s.bind_all(row.key, row.stamp); !st) return fail(std::move(st.error()));
    if (auto st = s.step(); !st) return fail(std::move(st.error()));
    std::string payload = s.text(0);
    auto id = key_identity(cache, t.name, row.key, row.device_id);
    if (!id) return fail(std::move(id.error()));
    return Record{std::string(t.name), std::move(id->first), id->second, row.stamp, std::move(payload), false};
}

}  // namespace

void sort_outbox_records(std::vector<OutboxRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const OutboxRow& a, const OutboxRow& b) {
        size_t ra = sync_table_rank(a.table_name), rb = sync_table_rank(b.table_name);
        return ra != rb ? ra < rb : a.seq < b.seq;
    });
}

Result<PushBatch> load_push_batch(Store& store, uint32_t limit) {
    StatementCache cache(store);
    auto queued = read_outbox(cache, limit);
    if (!queued) return fail(std::move(queued.error()));
    PushBatch batch;
    batch.rows_read = static_cast<uint32_t>(queued->size());
    batch.last_seq = queued->empty() ? 0 : queued->back().seq;

    // Newest queued row per (table, key).
    std::unordered_map<std::string, size_t> newest;
    std::vector<OutboxRow> folded;
    for (auto& row : *queued) {
        std::string id = row.table_name;
        id += '\0';
        id += row.key;
        auto [it, fresh] = newest.try_emplace(std::move(id), folded.size());
        if (fresh)
            folded.push_back(std::move(row));
        else
            folded[it->second] = std::move(row);
    }
    sort_outbox_records(folded);

    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));

    for (const OutboxRow& row : folded) {
        const SyncTable* t = find_sync_table(row.table_name);
        if (!t) continue;
        if (t->name == "settings") {
            auto name = payload_setting_key(cache, row.key);
            if (!name) return fail(std::move(name.error()));
            if (!*name || is_local_only_setting(**name)) continue;
        }
        auto current = read_row_record(cache, t->name, row.key);
        if (!current) return fail(std::move(current.error()));
        if (*current) {
            RowRecord& r = **current;
            const bool push = t->sync_class == SyncClass::shared || r.owner_device_id == *device ||
                              (t->name == "segments" && segment_has_revision(r.record.payload));
            if (push) batch.records.push_back(std::move(r.record));
            continue;
        }
        if (!row.deleted) continue;
        auto rec = deletion_record(cache, *t, row);
        if (!rec) return fail(std::move(rec.error()));
        batch.records.push_back(std::move(*rec));
    }
    return batch;
}

Result<std::vector<PushRecord>> build_push_records(Store& store, std::span<const Record> records, int64_t last_seq) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    StatementCache cache(store);
    std::vector<PushRecord> out;
    out.reserve(records.size());
    for (const Record& rec : records) {
        auto deletion = payload_is_deletion(cache, rec.payload);
        if (!deletion) return fail(std::move(deletion.error()));
        auto key = payload_key_text(cache, rec.table_name, rec.payload, *deletion ? "$.__deleted.key" : "$");
        if (!key) return fail(std::move(key.error()));

        PushRecord p{rec, {}, 0, std::nullopt};
        auto change = cache.get("SELECT revision,payload FROM sync_change_bases WHERE table_name=?1 AND key=?2");
        if (!change) return fail(std::move(change.error()));
        if (auto st = (*change)->bind_all(rec.table_name, *key); !st) return fail(std::move(st.error()));
        auto has_change = (*change)->step();
        if (!has_change) return fail(std::move(has_change.error()));
        if (*has_change) {
            // A NULL payload is the base as it is: the row had no state known to the service.
            p.base_revision = (*change)->int64(0);
            p.base_payload = (*change)->get<std::optional<std::string>>(1);
        } else {
            auto base = cache.get("SELECT revision,payload FROM sync_bases WHERE table_name=?1 AND key=?2");
            if (!base) return fail(std::move(base.error()));
            if (auto st = (*base)->bind_all(rec.table_name, *key); !st) return fail(std::move(st.error()));
            auto has_base = (*base)->step();
            if (!has_base) return fail(std::move(has_base.error()));
            if (*has_base) {
                p.base_revision = (*base)->int64(0);
                p.base_payload = (*base)->text(1);
            }
        }
        auto seq = cache.get("SELECT COALESCE(MAX(seq),0) FROM sync_outbox WHERE table_name=?1 AND key=?2 AND seq<=?3");
        if (!seq) return fail(std::move(seq.error()));
        if (auto st = (*seq)->bind_all(rec.table_name, *key, last_seq); !st) return fail(std::move(st.error()));
        if (auto has = (*seq)->step(); !has) return fail(std::move(has.error()));
        p.mutation_id = fmt::format("{}:{}:{}", *device, rec.table_name, (*seq)->int64(0));
        out.push_back(std::move(p));
    }
    return out;
}

Result<int64_t> pending_outbox_count(Store& store) {
    auto n = store.query_value<int64_t>("SELECT count(*) FROM sync_outbox");
    if (!n) return fail(std::move(n.error()));
    return n->value_or(0);
}

}  // namespace orvane::storage
