#include "app/cmd/notes.hpp"

#include "app/days/counting.hpp"
#include "app/dispatch/args.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/i18n/translate.hpp"
#include "core/markup.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "core/text.hpp"

namespace orvane::app::cmd {

Checked<std::string> normalize_note_title(bool english, std::string_view text) {
    std::string out;
    bool gap = false;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = core::decode_utf8(text, pos);
        if (core::is_white_space(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out.append(text.substr(start, pos - start));
    }
    if (core::scalar_count(out) > 200)
        return std::unexpected(refusal_text(english, "заголовок: не длиннее {max} символов", {{"max", "200"}}));
    return out;
}

std::string first_chars(std::string_view text, size_t max_chars) {
    size_t pos = 0;
    for (size_t n = 0; n < max_chars && pos < text.size(); ++n) core::decode_utf8(text, pos);
    return std::string(text.substr(0, pos));
}

namespace {

using storage::Store;

constexpr size_t kMaxNoteBody = 20000;
constexpr size_t kMaxTaskNotesFromNote = 2000;
constexpr uint32_t kSearchLimit = 50;


void write_note_fields(Json& o, const storage::Note& n) {
    o["id"] = n.id;
    o["list_id"] = optional_json(n.list_id);
    o["task_id"] = optional_json(n.task_id);
    o["task_title"] = optional_json(n.task_title);
    o["title"] = n.title;
    o["preview"] = n.preview;
    o["excerpt"] = n.excerpt;
    o["origin"] = n.origin;
    o["in_focus"] = n.in_focus;
    o["triaged_at"] = optional_json(n.triaged_at);
    o["pinned"] = n.pinned;
    o["archived_at"] = optional_json(n.archived_at);
    o["remind_at"] = optional_json(n.remind_at);
    o["reminded_at"] = optional_json(n.reminded_at);
    o["created_at"] = n.created_at;
    o["updated_at"] = n.updated_at;
    o["checks_done"] = n.checks_done;
    o["checks_total"] = n.checks_total;
}

Json notes_json(const std::vector<storage::Note>& notes) {
    Json out = Json::array();
    for (const auto& n : notes) out.push_back(write_note(n));
    return out;
}

Checked<std::string> validate_note_body(bool en, std::string_view body) {
    if (core::scalar_count(body) > kMaxNoteBody)
        return std::unexpected(refusal_text(en, "заметка: не длиннее {max} символов", {{"max", "20000"}}));
    return std::string(body);
}

Checked<std::optional<int64_t>> ensure_open_task(bool en, Store& store, std::optional<int64_t> task_id) {
    if (!task_id) return std::optional<int64_t>{};
    auto count = storage::query_open_task_count(store, *task_id);
    if (!count) return std::unexpected(storage_text(en, count.error()));
    if (*count <= 0) return std::unexpected(refusal_text(en, "задача не найдена или уже закрыта"));
    return task_id;
}

std::string note_not_found(bool en) { return refusal_text(en, "заметка не найдена"); }

// The pages read again on this event; a delivery failure never fails the command.
void emit_notes_changed(App& app) { app.events().emit_all("notes:changed", Json(nullptr)); }

Checked<void> recompute_note_day(AppState& state, core::UtcTime now) {
    storage::Store& store = *state.store;
    auto r = stats::recount_day(store, day_of(now), stats::read_daily_goal(store), now);
    if (!r) return std::unexpected(translate_message(state.english, r.error()));
    stats::merge_day_news(state.pending_news, std::move(r->news));
    return {};
}


// A setter's result: on success the event and null.
BodyResult changed(App& app, bool en, const storage::Status& st) {
    if (!st) return std::unexpected(storage_text(en, st.error()));
    emit_notes_changed(app);
    return Json(nullptr);
}

BodyResult notes_list(App& app, const Args&) {
    return with_store(app, [](AppState&, bool en, Store& store) -> BodyResult {
        auto notes = storage::list_notes(store);
        if (!notes) return std::unexpected(storage_text(en, notes.error()));
        return notes_json(*notes);
    });
}

BodyResult notes_get(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto note = storage::get_note(store, args.i64("id"));
        if (!note) return std::unexpected(storage_text(en, note.error()));
        if (!*note) return std::unexpected(note_not_found(en));
        return write_note_detail(**note);
    });
}

BodyResult notes_create(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto title = normalize_note_title(en, args.text("title"));
        if (!title) return std::unexpected(title.error());
        auto body = validate_note_body(en, args.text("body"));
        if (!body) return std::unexpected(body.error());
        if (title->empty() && core::trim_white_space(*body).empty())
            return std::unexpected(refusal_text(en, "пустую заметку не записать"));
        auto list = ensure_task_list(en, store, args.opt_i64("listId"));
        if (!list) return std::unexpected(list.error());
        auto task = ensure_open_task(en, store, args.opt_i64("taskId"));
        if (!task) return std::unexpected(task.error());
        auto id = storage::insert_note(store, *title, *body, *list, "note", false, *task, clock_now(app));
        if (!id) return std::unexpected(storage_text(en, id.error()));
        emit_notes_changed(app);
        return Json(*id);
    });
}

BodyResult notes_set_body(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto body = validate_note_body(en, args.text("body"));
        if (!body) return std::unexpected(body.error());
        auto st = storage::set_note_body(store, args.i64("id"), *body, clock_now(app));
        if (!st) return std::unexpected(storage_text(en, st.error()));
        emit_notes_changed(app);
        return Json(core::markup_to_html(*body));
    });
}

BodyResult notes_set_title(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto title = normalize_note_title(en, args.text("title"));
        if (!title) return std::unexpected(title.error());
        return changed(app, en, storage::set_note_title(store, args.i64("id"), *title, clock_now(app)));
    });
}

BodyResult notes_set_list(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto list = ensure_task_list(en, store, args.opt_i64("listId"));
        if (!list) return std::unexpected(list.error());
        return changed(app, en, storage::set_note_list(store, args.i64("id"), *list, clock_now(app)));
    });
}

BodyResult notes_set_task(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto task = ensure_open_task(en, store, args.opt_i64("taskId"));
        if (!task) return std::unexpected(task.error());
        return changed(app, en, storage::set_note_task(store, args.i64("id"), *task, clock_now(app)));
    });
}

BodyResult notes_set_pinned(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        return changed(app, en, storage::set_note_pinned(store, args.i64("id"), args.flag("pinned"), clock_now(app)));
    });
}

BodyResult notes_set_reminder(App& app, const Args& args) {
    // The clock is read before the lock, so a wait for it cannot make a reminder look past.
    const core::UtcTime now = clock_now(app);
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto at = parse_reminder_time(en, args.opt_text("remindAt"), now);
        if (!at) return std::unexpected(at.error());
        return changed(app, en, storage::set_note_reminder(store, args.i64("id"), *at, now));
    });
}

BodyResult notes_toggle_check(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        const int64_t id = args.i64("id");
        auto note = storage::get_note(store, id);
        if (!note) return std::unexpected(storage_text(en, note.error()));
        if (!*note) return std::unexpected(note_not_found(en));
        auto body = core::toggle_checkbox((*note)->body, args.u32("n"));
        if (!body) return std::unexpected(refusal_text(en, "такого пункта в заметке нет"));
        if (auto st = storage::set_note_body(store, id, *body, clock_now(app)); !st)
            return std::unexpected(storage_text(en, st.error()));
        auto fresh = storage::get_note(store, id);
        if (!fresh) return std::unexpected(storage_text(en, fresh.error()));
        if (!*fresh) return std::unexpected(note_not_found(en));
        emit_notes_changed(app);
        return write_note_detail(**fresh);
    });
}

BodyResult notes_delete(App& app, const Args& args) {
    return with_store(app, [&](AppState& state, bool en, Store& store) -> BodyResult {
        const core::UtcTime now = clock_now(app);
        // The deletion and the recount commit once, together; a failed recount undoes only its
        // own writes, so the note stays deleted and the failure is answered without the event.
        auto sp = storage::Savepoint::begin(store, "note_delete");
        if (!sp) return std::unexpected(storage_text(en, sp.error()));
        if (auto st = storage::delete_note(store, args.i64("id")); !st) return std::unexpected(storage_text(en, st.error()));
        auto counted = recompute_note_day(state, now);
        if (auto st = sp->release(); !st) return std::unexpected(storage_text(en, st.error()));
        if (!counted) return std::unexpected(counted.error());
        emit_notes_changed(app);
        return Json(nullptr);
    });
}

BodyResult notes_to_task(App& app, const Args& args) {
    return with_store(app, [&](AppState& state, bool en, Store& store) -> BodyResult {
        const core::UtcTime now = clock_now(app);
        const int64_t id = args.i64("id");
        auto note = storage::get_note(store, id);
        if (!note) return std::unexpected(storage_text(en, note.error()));
        if (!*note) return std::unexpected(note_not_found(en));
        const storage::Note& n = **note;
        std::string title, notes;
        if (!n.title.empty()) {
            title = n.title;
            notes = std::string(core::trim_white_space(n.body));
        } else {
            title = core::first_line_text(n.body);
            notes = core::split_note_title(n.body);
        }
        if (core::trim_white_space(title).empty())
            return std::unexpected(refusal_text(en, "в заметке нет текста для названия задачи"));
        // All or nothing, committed once with the recount: a failing step leaves the note and no
        // new task; a failing recount undoes only its own writes and leaves the task made.
        auto sp = storage::Savepoint::begin(store, "note_to_task");
        if (!sp) return std::unexpected(storage_text(en, sp.error()));
        auto task = storage::insert_task(store, title, n.list_id, std::nullopt, "mid", std::nullopt, now);
        if (!task) return std::unexpected(storage_text(en, task.error()));
        if (!notes.empty())
            if (auto r = storage::set_task_notes(store, *task, first_chars(notes, kMaxTaskNotesFromNote)); !r)
                return std::unexpected(storage_text(en, r.error()));
        if (auto st = storage::delete_note(store, id); !st) return std::unexpected(storage_text(en, st.error()));
        auto counted = recompute_note_day(state, now);
        if (auto st = sp->release(); !st) return std::unexpected(storage_text(en, st.error()));
        if (!counted) return std::unexpected(counted.error());
        emit_notes_changed(app);
        return Json(*task);
    });
}

BodyResult notes_from_task(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        const int64_t id = args.i64("id");
        auto task = storage::query_task_for_note(store, id);
        if (!task || !*task) return std::unexpected(refusal_text(en, "задача не найдена"));
        const storage::TaskForNote& t = **task;
        auto sp = storage::Savepoint::begin(store, "note_from_task");
        if (!sp) return std::unexpected(storage_text(en, sp.error()));
        auto note = storage::insert_note(store, t.title, t.notes, t.list_id, "note", false, std::nullopt, clock_now(app));
        if (!note) return std::unexpected(storage_text(en, note.error()));
        if (auto r = storage::delete_task(store, id); !r) return std::unexpected(storage_text(en, r.error()));
        if (auto st = sp->release(); !st) return std::unexpected(storage_text(en, st.error()));
        emit_notes_changed(app);
        return Json(*note);
    });
}

// ---- parking ----

BodyResult notes_park(App& app, const Args& args) {
    return with_store(app, [&](AppState& state, bool en, Store& store) -> BodyResult {
        const core::UtcTime now = clock_now(app);
        auto title = normalize_note_title(en, args.text("text"));
        if (!title) return std::unexpected(title.error());
        if (title->empty()) return std::unexpected(refusal_text(en, "пустую мысль не запарковать"));
        const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);
        const bool in_focus = snap.active && snap.kind == core::SegmentKind::focus && !snap.paused;
        auto id = storage::insert_note(store, *title, "", std::nullopt, "parked", in_focus, snap.task_id, now);
        if (!id) return std::unexpected(storage_text(en, id.error()));
        if (auto ok = recompute_note_day(state, now); !ok) return std::unexpected(ok.error());
        emit_notes_changed(app);
        return Json(*id);
    });
}

BodyResult notes_inbox(App& app, const Args&) {
    return with_store(app, [](AppState&, bool en, Store& store) -> BodyResult {
        auto notes = storage::list_inbox_notes(store);
        if (!notes) return std::unexpected(storage_text(en, notes.error()));
        return notes_json(*notes);
    });
}

BodyResult notes_keep(App& app, const Args& args) {
    return with_store(app, [&](AppState& state, bool en, Store& store) -> BodyResult {
        const core::UtcTime now = clock_now(app);
        auto list = ensure_task_list(en, store, args.opt_i64("listId"));
        if (!list) return std::unexpected(list.error());
        if (auto st = storage::triage_note(store, args.i64("id"), *list, now); !st)
            return std::unexpected(storage_text(en, st.error()));
        if (auto ok = recompute_note_day(state, now); !ok) return std::unexpected(ok.error());
        emit_notes_changed(app);
        return Json(nullptr);
    });
}

BodyResult notes_counts(App& app, const Args&) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        const auto [from, to] = day_bounds(day_of(clock_now(app)));
        auto counts = storage::inbox_note_counts(store, from, to);
        if (!counts) return std::unexpected(storage_text(en, counts.error()));
        Json o = Json::object();
        o["inbox"] = counts->inbox;
        o["parked_today"] = counts->parked_today;
        return o;
    });
}

// ---- search ----

BodyResult notes_search(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        std::optional<storage::SearchScope> scope;
        if (auto s = args.opt_text("scope"))
            scope = *s == "tasks" ? storage::SearchScope::Tasks : storage::SearchScope::Notes;
        auto hits = storage::search_notes_and_tasks(store, args.text("query"), kSearchLimit, scope);
        if (!hits) return std::unexpected(storage_text(en, hits.error()));
        Json out = Json::array();
        for (const auto& h : *hits) {
            // Archived notes never show, whatever the scope; done tasks do.
            if (h.kind == "note" && h.archived) continue;
            Json o = Json::object();
            o["kind"] = h.kind;
            o["id"] = h.id;
            o["title"] = h.title;
            o["snippet"] = h.snippet;
            o["list_id"] = optional_json(h.list_id);
            o["archived"] = h.archived;
            o["inbox"] = h.inbox;
            out.push_back(std::move(o));
        }
        return out;
    });
}

}  // namespace

Json write_note(const storage::Note& note) {
    Json o = Json::object();
    write_note_fields(o, note);
    return o;
}

Json write_note_detail(const storage::Note& note) {
    Json o = Json::object();
    write_note_fields(o, note);
    o["body"] = note.body;
    o["html"] = core::markup_to_html(note.body);
    return o;
}

void register_note_commands(Dispatcher& d) {
    d.register_body("notes_list", &notes_list);
    d.register_body("notes_get", &notes_get);
    d.register_body("notes_create", &notes_create);
    d.register_body("notes_set_body", &notes_set_body);
    d.register_body("notes_set_title", &notes_set_title);
    d.register_body("notes_set_list", &notes_set_list);
    d.register_body("notes_set_task", &notes_set_task);
    d.register_body("notes_set_pinned", &notes_set_pinned);
    d.register_body("notes_set_reminder", &notes_set_reminder);
    d.register_body("notes_toggle_check", &notes_toggle_check);
    d.register_body("notes_delete", &notes_delete);
    d.register_body("notes_to_task", &notes_to_task);
    d.register_body("notes_from_task", &notes_from_task);
    d.register_body("notes_park", &notes_park);
    d.register_body("notes_inbox", &notes_inbox);
    d.register_body("notes_keep", &notes_keep);
    d.register_body("notes_counts", &notes_counts);
    d.register_body("notes_search", &notes_search);
    register_note_export_commands(d);
}

}  // namespace orvane::app::cmd
