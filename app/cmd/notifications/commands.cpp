#include "app/cmd/notifications/commands.hpp"

#include "app/cmd/tasks.hpp"
#include "app/ground/app.hpp"
#include "app/notices/notices_changed.hpp"
#include "app/notices/reminders.hpp"
#include "storage/notes_repo.hpp"
#include "storage/notifications_repo.hpp"

namespace orvane::app::cmd {
namespace {

Json stored_json(const storage::StoredNotification& n) {
    Json o = Json::object();
    o["id"] = n.id;
    o["ts"] = n.ts;
    o["kind"] = n.kind;
    o["title"] = n.title;
    o["body"] = n.body;
    o["link"] = optional_json(n.link);
    o["read_at"] = optional_json(n.read_at);
    return o;
}

BodyResult notifications_list(App& app, const Args&) {
    return with_store(app, [](AppState&, bool en, storage::Store& store) -> BodyResult {
        auto rows = storage::list_notifications(store);
        if (!rows) return std::unexpected(storage_text(en, rows.error()));
        Json out = Json::array();
        for (const auto& r : *rows) out.push_back(stored_json(r));
        return out;
    });
}

BodyResult notifications_unread(App& app, const Args&) {
    return with_store(app, [](AppState&, bool en, storage::Store& store) -> BodyResult {
        auto n = storage::count_unread_notifications(store);
        if (!n) return std::unexpected(storage_text(en, n.error()));
        return Json(*n);
    });
}

// A changing command: its count (or changed flag) under the lock, the event after it.
template <class F>
BodyResult changing(App& app, F&& f) {
    const core::UtcTime now = clock_now(app);
    int64_t changed = 0;
    BodyResult answer = with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        auto r = f(store, now);
        if (!r) return std::unexpected(storage_text(en, r.error()));
        changed = static_cast<int64_t>(*r);
        return Json(changed);
    });
    if (answer && changed != 0) emit_notifications_changed(app);
    return answer;
}

BodyResult notifications_mark_read(App& app, const Args&) {
    return changing(app, [](storage::Store& s, core::UtcTime now) { return storage::mark_notifications_read(s, now); });
}

BodyResult notifications_clear_all(App& app, const Args&) {
    return changing(app, [](storage::Store& s, core::UtcTime now) { return storage::clear_all_notifications(s, now); });
}

BodyResult notifications_clear(App& app, const Args& args) {
    const int64_t id = args.i64("id");
    auto r = changing(app, [id](storage::Store& s, core::UtcTime now) { return storage::clear_notification(s, id, now); });
    if (!r) return r;
    return Json(nullptr);
}

BodyResult reminder_snooze(App& app, const Args& args) {
    const std::string& kind = args.text("kind");
    const std::string& choice = args.text("choice");
    const int64_t id = args.i64("id");
    const core::UtcTime now = clock_now(app);
    bool note = false;
    BodyResult answer = with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        core::UtcTime at;
        if (choice == "snooze10")
            at = core::add_secs(now, 600);
        else if (choice == "tomorrow9")
            at = notices::tomorrow_at_nine(now);
        else
            return std::unexpected(refusal_text(en, "неизвестная отсрочка"));
        // Only the two reminder kinds: any other would move a task's reminder by mistake.
        if (kind != "task_reminder" && kind != "note_reminder") return std::unexpected(refusal_text(en, "неизвестная отсрочка"));
        at.nanos = 0;
        if (kind == "note_reminder") {
            if (auto ok = storage::set_note_reminder(store, id, at, now); !ok) return std::unexpected(storage_text(en, ok.error()));
            note = true;
        } else if (auto ok = storage::set_task_reminder(store, id, at); !ok) {
            return std::unexpected(storage_text(en, ok.error()));
        }
        return Json(nullptr);
    });
    if (answer && note) app.events().emit_all("notes:changed", Json(nullptr));
    return answer;
}

// The page's word that it opened a reminder: it was marked when shown, so nothing changes.
BodyResult reminder_dismiss(App&, const Args& args) {
    (void)args.text("kind");
    (void)args.i64("id");
    return Json(nullptr);
}

}  // namespace

void register_notification_commands(Dispatcher& d) {
    d.register_body("notifications_list", &notifications_list);
    d.register_body("notifications_unread", &notifications_unread);
    d.register_body("notifications_mark_read", &notifications_mark_read);
    d.register_body("notifications_clear", &notifications_clear);
    d.register_body("notifications_clear_all", &notifications_clear_all);
    d.register_body("reminder_snooze", &reminder_snooze);
    d.register_body("reminder_dismiss", &reminder_dismiss);
}

}  // namespace orvane::app::cmd
