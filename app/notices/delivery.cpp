#include "app/notices/delivery.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "app/ground/day.hpp"
#include "app/ground/log_line.hpp"
#include "app/notices/texts.hpp"
#include "storage/notifications_repo.hpp"

namespace orvane::app::notices {
namespace {

constexpr std::string_view kDropped[] = {"wish",   "near",    "level",   "quest",    "streak",  "bet_risk",
                                         "streak_risk", "tray", "updated", "warning", "awaiting", "backup"};
constexpr std::string_view kFocusSummary[] = {"bet", "goal", "achievement"};
constexpr std::string_view kDayDigest[] = {"guest", "habits", "parking", "morning", "overrun", "day_done", "work_window"};
constexpr std::string_view kReminders[] = {"task_reminder", "note_reminder"};
constexpr std::string_view kReplaceOpen[] = {"auth", "sync_error", "remote_focus"};
constexpr std::string_view kBellOnly[] = {"day_summary", "week_summary"};

template <size_t N>
bool in(const std::string_view (&set)[N], std::string_view kind) {
    return std::find(std::begin(set), std::end(set), kind) != std::end(set);
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The single route of one notice; answers whether it stays in the show list.
bool store_single(AppState& state, Notice& n, Route route, core::UtcTime now) {
    if (route == Route::bell_only) {
        n.toast = false;
        n.bell_only = true;
    }
    bool show = true;
    if (n.to_bell) {
        const NewNotification row = notice_to_new_notification(n);
        if (!state.store) {
            log_line("уведомление не записано: ", "база не открыта");
        } else if (route == Route::replace_open) {
            if (auto inserted = storage::upsert_open_notification(*state.store, row, now))
                show = *inserted;
            else
                log_line("уведомление не записано: ", inserted.error().text());
        } else if (n.record_once) {
            if (auto stored = storage::notify_once(*state.store, row, now))
                show = *stored;
            else
                log_line("уведомление не записано: ", stored.error().text());
        } else if (auto id = storage::insert_notification(*state.store, row, now); !id) {
            log_line("уведомление не записано: ", id.error().text());
        }
    }
    return show && !n.bell_only;
}

std::string_view bundle_title(std::string_view kind) {
    if (kind == "focus_summary") return "Итог фокуса";
    if (kind == "day_digest") return "Сводка дня";
    return "Напоминания";
}

bool bundle_open(AppState& state, std::string_view key) {
    if (!state.store) return false;
    auto rows = storage::list_notifications(*state.store);
    if (!rows) return false;
    return std::any_of(rows->begin(), rows->end(),
                       [&](const auto& r) { return r.kind == "reminder_group" && r.link && *r.link == key; });
}

}  // namespace

Route route_of(std::string_view kind) {
    if (in(kDropped, kind)) return Route::dropped;
    if (in(kFocusSummary, kind)) return Route::focus_summary;
    if (in(kDayDigest, kind)) return Route::day_digest;
    if (in(kReminders, kind)) return Route::reminders;
    if (in(kReplaceOpen, kind)) return Route::replace_open;
    if (in(kBellOnly, kind)) return Route::bell_only;
    return Route::single;
}

BundleRef bundle_of(const AppState& state, const Notice& n, core::UtcTime now) {
    switch (route_of(n.kind)) {
        case Route::focus_summary: {
            const auto& cur = state.machine.current;
            return {"focus_summary", std::to_string(cur ? cur->started_at.secs : now.secs)};
        }
        case Route::day_digest: return {"day_digest", core::format_date(day_of(now))};
        default: return {"reminder_group", std::to_string(floor_div(n.at ? n.at->secs : now.secs, 60))};
    }
}

bool any_to_bell(const std::vector<Notice>& notices) {
    return std::any_of(notices.begin(), notices.end(), [](const Notice& n) { return n.to_bell; });
}

std::vector<Notice> store_notices(AppState& state, std::vector<Notice> notices, core::UtcTime now) {
    std::vector<Notice> show;
    // Groups in order of bundle kind, then key, as bytes; arrival order inside.
    std::map<std::pair<std::string, std::string>, std::vector<Notice>> groups;
    for (Notice& n : notices) {
        const Route route = route_of(n.kind);
        if (route == Route::dropped) continue;
        if (route == Route::focus_summary || route == Route::day_digest || route == Route::reminders) {
            BundleRef ref = bundle_of(state, n, now);
            groups[{std::string(ref.kind), std::move(ref.key)}].push_back(std::move(n));
            continue;
        }
        if (store_single(state, n, route, now)) show.push_back(std::move(n));
    }
    for (auto& [id, members] : groups) {
        const auto& [kind, key] = id;
        std::vector<storage::BundleItem> entries;
        entries.reserve(members.size());
        bool toast = false;
        for (const Notice& n : members) {
            entries.push_back({notice_to_new_notification(n), n.record_once});
            toast = toast || n.toast;
        }
        const bool reminders = kind == "reminder_group";
        const bool was_open = reminders && bundle_open(state, key);
        const std::string title(lit(state.english, bundle_title(kind)));
        std::vector<NewNotification> items;
        bool added = false;
        std::optional<storage::Result<storage::BundleResult>> pushed;
        if (state.store) pushed = storage::push_notification_bundle(*state.store, kind, key, title, entries, now);
        if (pushed && *pushed) {
            items = std::move((*pushed)->items);
            added = (*pushed)->changed;
        } else {
            log_line("сводка уведомлений не записана: ", pushed ? pushed->error().text() : std::string("база не открыта"));
            for (auto& e : entries) items.push_back(std::move(e.item));
            added = true;
        }
        if (!reminders || !added) continue;
        Notice card = new_notice("reminder_group", title, "");
        for (size_t i = 0; i < items.size(); ++i) card.body += (i ? "\n" : "") + items[i].body;
        card.link = key;
        card.items = std::move(items);
        card.urgent = true;
        card.to_bell = false;
        card.toast = toast && !was_open;
        show.push_back(std::move(card));
    }
    return show;
}

std::vector<Notice> deliver_notices(AppState& state, std::vector<Notice> notices, bool in_focus, core::UtcTime now) {
    std::vector<Notice> show = store_notices(state, std::move(notices), now);
    if (in_focus) {
        std::vector<Notice> now_list;
        for (Notice& n : show) (n.urgent ? now_list : state.held_notices).push_back(std::move(n));
        return now_list;
    }
    std::vector<Notice> out = std::exchange(state.held_notices, {});
    out.insert(out.end(), std::make_move_iterator(show.begin()), std::make_move_iterator(show.end()));
    return out;
}

}  // namespace orvane::app::notices
