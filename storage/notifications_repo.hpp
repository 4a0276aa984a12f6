// The notification centre's rows (never more than the newest 100) and the memory of notices that
// may reach it only once. Neither table leaves the device.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"
#include "storage/json_forms.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

inline constexpr int64_t kNotificationRowLimit = 100;

struct StoredNotification {
    int64_t id = 0;
    std::string ts;
    std::string kind;
    std::string title;
    std::string body;
    std::optional<std::string> link;
    std::optional<std::string> read_at;

    bool operator==(const StoredNotification&) const = default;
};

// One item offered to a bundle; `record_once` lets its (kind, link) into the bell only once ever.
struct BundleItem {
    NewNotification item;
    bool record_once = false;
};

struct BundleResult {
    std::vector<NewNotification> items;
    bool changed = false;
};

// Inserts and prunes to the newest 100 rows, whatever their state.
Result<int64_t> insert_notification(Store& store, const NewNotification& item, core::UtcTime now);
// Inserts only when (kind, link) was never recorded; an absent link counts as "".
Result<bool> notify_once(Store& store, const NewNotification& item, core::UtcTime now);
// Rewrites title and body of the newest open row of the same kind and link, else inserts.
Result<bool> upsert_open_notification(Store& store, const NewNotification& item, core::UtcTime now);
// Merges the items into the bundle row (kind, link): duplicates dropped, same-link entries
// replaced, the rest appended. A changed bundle keeps its id and comes back unread and uncleared.
Result<BundleResult> push_notification_bundle(Store& store, std::string_view kind, std::string_view link,
                                              std::string_view title, std::span<const BundleItem> items,
                                              core::UtcTime now);

// Uncleared rows, newest first by their time (a grown bundle's is its last growth); the later
// row first among rows of one second.
Result<std::vector<StoredNotification>> list_notifications(Store& store);
Result<uint32_t> count_unread_notifications(Store& store);
Result<int64_t> mark_notifications_read(Store& store, core::UtcTime now);
Result<bool> clear_notification(Store& store, int64_t id, core::UtcTime now);
Status clear_notifications_of_kind(Store& store, std::string_view kind, core::UtcTime now);
Result<int64_t> clear_all_notifications(Store& store, core::UtcTime now);

}  // namespace orvane::storage
