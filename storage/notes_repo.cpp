#include "storage/notes_repo.hpp"

#include "core/markup.hpp"
#include "storage/ids.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

namespace {

// The one SELECT behind every note read; callers append their WHERE and ORDER BY.
constexpr std::string_view kNoteSelect =
    "SELECT n.id, n.list_id, n.task_id, t.title, n.body, n.origin, n.in_focus, n.triaged_at, n.pinned,"
    " n.archived_at, n.remind_at, n.reminded_at, n.created_at,"
    " CASE WHEN n.edited_at <> '' THEN n.edited_at ELSE n.updated_at END AS edited, n.title"
    " FROM notes n LEFT JOIN tasks t ON t.id = n.task_id";

constexpr std::string_view kInInbox = "n.origin = 'parked' AND n.triaged_at IS NULL";

Note note_from_row(const Statement& s) {
    Note n;
    n.id = s.get<int64_t>(0);
    n.list_id = s.get<std::optional<int64_t>>(1);
    n.task_id = s.get<std::optional<int64_t>>(2);
    n.task_title = s.get<std::optional<std::string>>(3);
    n.body = s.text(4);
    n.origin = s.text(5);
    n.in_focus = s.get<bool>(6);
    n.triaged_at = s.get<std::optional<std::string>>(7);
    n.pinned = s.get<bool>(8);
    n.archived_at = s.get<std::optional<std::string>>(9);
    n.remind_at = s.get<std::optional<std::string>>(10);
    n.reminded_at = s.get<std::optional<std::string>>(11);
    n.created_at = s.text(12);
    n.updated_at = s.text(13);
    n.title = s.text(14);
    n.preview = core::first_line_text(n.body);
    n.excerpt = core::markup_to_plain(n.body, kNoteExcerptChars);
    const core::CheckboxCount checks = core::count_checkboxes(n.body);
    n.checks_done = checks.checked;
    n.checks_total = checks.total;
    return n;
}

template <class... A>
Result<std::vector<Note>> read_notes(Store& store, std::string_view clause, const A&... args) {
    std::string sql(kNoteSelect);
    sql += ' ';
    sql += clause;
    std::vector<Note> out;
    auto st = store.for_each(sql, [&](const Statement& s) { out.push_back(note_from_row(s)); }, args...);
    if (!st) return fail(std::move(st.error()));
    return out;
}

template <class... A>
Status run(Store& store, std::string_view sql, const A&... args) {
    auto r = store.execute(sql, args...);
    if (!r) return fail(std::move(r.error()));
    return {};
}

}  // namespace

Result<std::vector<Note>> list_notes(Store& store) {
    return read_notes(store, "WHERE NOT (n.origin = 'parked' AND n.triaged_at IS NULL)"
                             " ORDER BY n.pinned DESC, edited DESC, n.id DESC");
}

Result<std::vector<Note>> list_inbox_notes(Store& store) {
    return read_notes(store, std::string("WHERE ") + std::string(kInInbox) + " ORDER BY n.created_at DESC, n.id DESC");
}

Result<std::optional<Note>> get_note(Store& store, int64_t id) {
    auto notes = read_notes(store, "WHERE n.id = ?1", id);
    if (!notes) return fail(std::move(notes.error()));
    if (notes->empty()) return std::optional<Note>{};
    return std::optional<Note>{std::move(notes->front())};
}

Result<InboxCounts> inbox_note_counts(Store& store, core::UtcTime from, core::UtcTime to) {
    auto row = store.query_row<int64_t, int64_t>(
        "SELECT (SELECT count(*) FROM notes WHERE origin = 'parked' AND triaged_at IS NULL),"
        " (SELECT count(*) FROM notes WHERE origin = 'parked' AND created_at >= ?1 AND created_at < ?2)",
        core::format_utc(from), core::format_utc(to));
    if (!row) return fail(std::move(row.error()));
    InboxCounts c;
    if (*row) {
        c.inbox = static_cast<uint32_t>(std::get<0>(**row));
        c.parked_today = static_cast<uint32_t>(std::get<1>(**row));
    }
    return c;
}

Result<int64_t> insert_note(Store& store, std::string_view title, std::string_view body,
                            std::optional<int64_t> list_id, std::string_view origin, bool in_focus,
                            std::optional<int64_t> task_id, core::UtcTime now) {
    auto row = allocate_row(store, "notes");
    if (!row) return fail(std::move(row.error()));
    auto r = store.execute(
        "INSERT INTO notes (id, device_id, title, body, list_id, task_id, origin, in_focus, created_at, updated_at,"
        " edited_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?9)",
        row->id, row->device_id, title, body, list_id, task_id, origin, in_focus, core::format_utc(now));
    if (!r) return fail(std::move(r.error()));
    return row->id;
}

Status set_note_title(Store& store, int64_t id, std::string_view title, core::UtcTime now) {
    return run(store, "UPDATE notes SET title = ?2, edited_at = ?3 WHERE id = ?1", id, title, core::format_utc(now));
}

Status set_note_body(Store& store, int64_t id, std::string_view body, core::UtcTime now) {
    return run(store, "UPDATE notes SET body = ?2, edited_at = ?3 WHERE id = ?1", id, body, core::format_utc(now));
}

Status set_note_list(Store& store, int64_t id, std::optional<int64_t> list_id, core::UtcTime now) {
    return run(store, "UPDATE notes SET list_id = ?2, edited_at = ?3 WHERE id = ?1", id, list_id, core::format_utc(now));
}

Status set_note_task(Store& store, int64_t id, std::optional<int64_t> task_id, core::UtcTime now) {
    return run(store, "UPDATE notes SET task_id = ?2, edited_at = ?3 WHERE id = ?1", id, task_id, core::format_utc(now));
}

Status set_note_pinned(Store& store, int64_t id, bool pinned, core::UtcTime now) {
    return run(store, "UPDATE notes SET pinned = ?2, edited_at = ?3 WHERE id = ?1", id, pinned, core::format_utc(now));
}

Status triage_note(Store& store, int64_t id, std::optional<int64_t> list_id, core::UtcTime now) {
    return run(store, "UPDATE notes SET triaged_at = ?3, list_id = ?2, edited_at = ?3 WHERE id = ?1", id, list_id,
               core::format_utc(now));
}

Status set_note_reminder(Store& store, int64_t id, std::optional<core::UtcTime> at, core::UtcTime now) {
    std::optional<std::string> when;
    if (at) when = core::format_utc(*at);
    return run(store, "UPDATE notes SET remind_at = ?2, reminded_at = NULL, edited_at = ?3 WHERE id = ?1", id, when,
               core::format_utc(now));
}

Status mark_note_reminded(Store& store, int64_t id, core::UtcTime at) {
    return run(store, "UPDATE notes SET reminded_at = ?2 WHERE id = ?1", id, core::format_utc(at));
}

Result<std::vector<DueReminder>> due_note_reminders(Store& store, core::UtcTime now) {
    std::vector<DueReminder> out;
    auto st = store.for_each(
        "SELECT id, title, body, remind_at FROM notes WHERE archived_at IS NULL AND reminded_at IS NULL"
        " AND remind_at IS NOT NULL AND remind_at <= ?1 ORDER BY remind_at, id",
        [&](const Statement& s) {
            out.push_back(DueReminder{s.get<int64_t>(0), s.text(1), core::first_line_text(s.text_view(2)), s.text(3)});
        },
        core::format_utc(now));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Status delete_note(Store& store, int64_t id) { return run(store, "DELETE FROM notes WHERE id = ?1", id); }

}  // namespace orvane::storage
