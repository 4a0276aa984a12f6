#include "storage/notifications_repo.hpp"

#include <algorithm>

namespace orvane::storage {

namespace {

// Whether (kind, link) is new to the once-only memory; it is recorded either way.
Result<bool> record_seen(Store& store, const NewNotification& item) {
    auto r = store.execute("INSERT INTO notification_seen (kind, link) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
                           item.kind, item.link.value_or(""));
    if (!r) return fail(std::move(r.error()));
    return *r > 0;
}

bool same_entry(const NewNotification& a, const NewNotification& b) {
    return a.kind == b.kind && a.title == b.title && a.body == b.body && a.link == b.link;
}

// The walk of one bundle: what is new replaces its same-link entry or is appended.
bool merge_item(std::vector<NewNotification>& list, const NewNotification& item) {
    if (std::any_of(list.begin(), list.end(), [&](const NewNotification& e) { return same_entry(e, item); }))
        return false;
    if (item.link) {
        auto same_link = std::find_if(list.begin(), list.end(), [&](const NewNotification& e) {
            return e.kind == item.kind && e.link && *e.link == *item.link;
        });
        if (same_link != list.end()) {
            *same_link = item;
            return true;
        }
    }
    list.push_back(item);
    return true;
}

}  // namespace

Result<int64_t> insert_notification(Store& store, const NewNotification& item, core::UtcTime now) {
    auto r = store.execute("INSERT INTO notifications (ts, kind, title, body, link) VALUES (?1, ?2, ?3, ?4, ?5)",
                           core::format_utc(now), item.kind, item.title, item.body, item.link);
    if (!r) return fail(std::move(r.error()));
    const int64_t id = store.last_insert_rowid();
    auto pruned = store.execute(
        "DELETE FROM notifications WHERE id NOT IN (SELECT id FROM notifications ORDER BY id DESC LIMIT ?1)",
        kNotificationRowLimit);
    if (!pruned) return fail(std::move(pruned.error()));
    return id;
}

Result<bool> notify_once(Store& store, const NewNotification& item, core::UtcTime now) {
    return in_savepoint(
        store,
        [&]() -> Result<bool> {
            auto fresh = record_seen(store, item);
            if (!fresh || !*fresh) return fresh;
            if (auto id = insert_notification(store, item, now); !id) return fail(std::move(id.error()));
            return true;
        },
        "record_once");
}

Result<bool> upsert_open_notification(Store& store, const NewNotification& item, core::UtcTime now) {
    auto open = store.query_value<int64_t>(
        "SELECT id FROM notifications WHERE kind = ?1 AND coalesce(link, '') = coalesce(?2, '') AND cleared_at IS NULL"
        " ORDER BY id DESC LIMIT 1",
        item.kind, item.link);
    if (!open) return fail(std::move(open.error()));
    if (*open) {
        auto r = store.execute("UPDATE notifications SET title = ?2, body = ?3 WHERE id = ?1", **open, item.title,
                               item.body);
        if (!r) return fail(std::move(r.error()));
        return false;
    }
    auto id = insert_notification(store, item, now);
    if (!id) return fail(std::move(id.error()));
    return true;
}

Result<BundleResult> push_notification_bundle(Store& store, std::string_view kind, std::string_view link,
                                              std::string_view title, std::span<const BundleItem> items,
                                              core::UtcTime now) {
    return in_savepoint(
        store,
        [&]() -> Result<BundleResult> {
            // The title is written in the language of its day: after a change of language the
            // entries start a row of their own rather than join one in the other language.
            auto row = store.query_row<int64_t, std::string>(
                "SELECT id, body FROM notifications WHERE kind = ?1 AND link = ?2 AND title = ?3 ORDER BY id DESC LIMIT 1",
                kind, link, title);
            if (!row) return fail(std::move(row.error()));
            BundleResult out;
            if (*row) {
                // A body that does not read is started afresh rather than blocking the bundle.
                if (auto list = read_new_notifications(std::get<1>(**row))) out.items = std::move(*list);
            }
            for (const BundleItem& in : items) {
                if (in.record_once) {
                    auto fresh = record_seen(store, in.item);
                    if (!fresh) return fail(std::move(fresh.error()));
                    if (!*fresh) continue;
                }
                if (merge_item(out.items, in.item)) out.changed = true;
            }
            if (!out.changed) return out;
            const std::string body = write_new_notifications(out.items);
            if (*row) {
                auto r = store.execute(
                    "UPDATE notifications SET body = ?2, ts = ?3, read_at = NULL, cleared_at = NULL WHERE id = ?1",
                    std::get<0>(**row), body, core::format_utc(now));
                if (!r) return fail(std::move(r.error()));
            } else {
                NewNotification bundle{std::string(kind), std::string(title), body, std::string(link)};
                if (auto id = insert_notification(store, bundle, now); !id) return fail(std::move(id.error()));
            }
            return out;
        },
        "notification_bundle");
}

Result<std::vector<StoredNotification>> list_notifications(Store& store) {
    std::vector<StoredNotification> out;
    auto st = store.for_each(
        // By time: a bundle grows in place under its first id with the time of its last entry.
        // Times are written in one fixed form, so their text sorts as they do.
        "SELECT id, ts, kind, title, body, link, read_at FROM notifications WHERE cleared_at IS NULL"
        " ORDER BY ts DESC, id DESC",
        [&](const Statement& s) {
            out.push_back(StoredNotification{s.get<int64_t>(0), s.text(1), s.text(2), s.text(3), s.text(4),
                                             s.get<std::optional<std::string>>(5),
                                             s.get<std::optional<std::string>>(6)});
        });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<uint32_t> count_unread_notifications(Store& store) {
    auto n = store.query_value<int64_t>("SELECT count(*) FROM notifications WHERE read_at IS NULL AND cleared_at IS NULL");
    if (!n) return fail(std::move(n.error()));
    return static_cast<uint32_t>(n->value_or(0));
}

Result<int64_t> mark_notifications_read(Store& store, core::UtcTime now) {
    return store.execute("UPDATE notifications SET read_at = ?1 WHERE read_at IS NULL AND cleared_at IS NULL",
                         core::format_utc(now));
}

Result<bool> clear_notification(Store& store, int64_t id, core::UtcTime now) {
    auto r = store.execute("UPDATE notifications SET cleared_at = ?2 WHERE id = ?1 AND cleared_at IS NULL", id,
                           core::format_utc(now));
    if (!r) return fail(std::move(r.error()));
    return *r > 0;
}

Status clear_notifications_of_kind(Store& store, std::string_view kind, core::UtcTime now) {
    auto r = store.execute("UPDATE notifications SET cleared_at = ?2 WHERE kind = ?1 AND cleared_at IS NULL", kind,
                           core::format_utc(now));
    if (!r) return fail(std::move(r.error()));
    return {};
}

Result<int64_t> clear_all_notifications(Store& store, core::UtcTime now) {
    return store.execute("UPDATE notifications SET cleared_at = ?1 WHERE cleared_at IS NULL", core::format_utc(now));
}

}  // namespace orvane::storage
