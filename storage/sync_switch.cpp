// Sync on and off: the `sync_on` switch, with the queue refilled from the current rows when it
// is turned on. Queued deletions survive both ways: a gone row cannot be queued again from its
// table, so dropping its deletion would lose it for the other devices.
#include <fmt/format.h>

#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::storage {

namespace {

constexpr std::string_view kNow = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

Status drop_queue_and_parking(Store& store) {
    return store.exec("DELETE FROM sync_outbox WHERE deleted = 0; DELETE FROM sync_parked");
}

}  // namespace

Result<bool> sync_is_on(Store& store) {
    auto v = get_setting(store, "sync_on");
    if (!v) return fail(std::move(v.error()));
    return *v && **v == "1";
}

Status enable_sync(Store& store) {
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    if (auto st = set_setting(store, "sync_on", "1"); !st) return st;
    if (auto st = drop_queue_and_parking(store); !st) return st;
    for (const SyncTable& t : sync_tables()) {
        const std::string prefix =
            fmt::format("INSERT INTO sync_outbox (table_name, device_id, key, stamp)\n             SELECT '{0}', device_id, {1}, {2} FROM {0}",
                        t.name, key_expression(t.key_columns, ""), kNow);
        Result<int64_t> done = 0;
        if (t.name == "settings")
            done = store.execute(fmt::format("{} WHERE {} ORDER BY rowid", prefix, local_only_settings_clause()));
        else if (t.sync_class == SyncClass::device_owned)
            done = store.execute(fmt::format("{} WHERE device_id = ?1{} ORDER BY rowid", prefix,
                                             t.name == "segments" ? " OR revision_at IS NOT NULL" : ""),
                                 *device);
        else
            done = store.execute(fmt::format("{} ORDER BY rowid", prefix));
        if (!done) return fail(std::move(done.error()));
    }
    if (auto st = set_setting(store, "sync_pull_cursor", ""); !st) return st;
    return tx->commit();
}

Status disable_sync(Store& store) {
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    if (auto st = set_setting(store, "sync_on", "0"); !st) return st;
    if (auto st = drop_queue_and_parking(store); !st) return st;
    return tx->commit();
}

}  // namespace orvane::storage
