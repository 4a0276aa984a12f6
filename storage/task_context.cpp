// The context panel of one task: whether it is active, its latest note, and its latest focus
// session with the journal text written for it. Open-ended sessions are reported for their
// whole group (bound to this task): the first start and the summed worked time.
#include <fmt/format.h>

#include "core/markup.hpp"
#include "storage/segments_repo.hpp"
#include "storage/workspace_repo.hpp"

namespace orvane::storage {

using Json = nlohmann::ordered_json;

namespace {

Result<Json> latest_note(Store& store, int64_t task_id) {
    auto row = store.query_row<int64_t, std::string, std::string, std::string, std::string, std::optional<std::string>>(
        "SELECT id, title, body, origin, edited_at, triaged_at FROM notes WHERE task_id = ?1 AND archived_at IS NULL"
        " ORDER BY edited_at DESC, id DESC LIMIT 1",
        task_id);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return Json(nullptr);
    auto& [id, title, body, origin, edited_at, triaged_at] = **row;
    Json note = Json::object();
    note["id"] = id;
    note["title"] = title;
    note["excerpt"] = core::markup_to_plain(body, kContextExcerptChars);
    note["origin"] = origin;
    note["updated_at"] = edited_at;
    note["inbox"] = origin == "parked" && !triaged_at;
    return note;
}

Result<Json> latest_session(Store& store, int64_t task_id) {
    const std::string worked = worked_secs_sql("s");
    auto row = store.query_row<int64_t, std::optional<std::string>, std::string, std::string, std::string, int64_t,
                               std::string>(
        fmt::format("SELECT s.id, s.group_id, s.started_at, s.ended_at, s.outcome, {}, coalesce(a.body,'')"
                    " FROM segments s LEFT JOIN session_annotations a ON a.id = s.id"
                    " WHERE s.task_id = ?1 AND s.kind = 'focus' ORDER BY s.ended_at DESC, s.id DESC LIMIT 1",
                    worked),
        task_id);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return Json(nullptr);
    auto& [id, group_id, started_at, ended_at, outcome, worked_secs, annotation] = **row;
    std::string first_start = started_at;
    int64_t total = worked_secs;
    if (group_id) {
        auto group = store.query_row<std::string, int64_t>(
            fmt::format("SELECT min(s.started_at), coalesce(sum({}), 0) FROM segments s"
                        " WHERE s.group_id = ?1 AND s.task_id = ?2",
                        worked),
            *group_id, task_id);
        if (!group) return fail(std::move(group.error()));
        if (*group) std::tie(first_start, total) = **group;
    }
    Json session = Json::object();
    session["id"] = id;
    session["group_id"] = group_id ? Json(*group_id) : Json(nullptr);
    session["started_at"] = first_start;
    session["ended_at"] = ended_at;
    session["outcome"] = outcome;
    session["worked_secs"] = total;
    session["annotation"] = annotation;
    return session;
}

}  // namespace

Result<Json> load_task_context(Store& store, int64_t task_id) {
    auto active = store.query_value<bool>("SELECT EXISTS(SELECT 1 FROM tasks WHERE id=?1 AND archived_at IS NULL)", task_id);
    if (!active) return fail(std::move(active.error()));
    Json out = Json::object();
    out["task_id"] = task_id;
    out["exists"] = active->value_or(false);
    if (!active->value_or(false)) return out;
    auto note = latest_note(store, task_id);
    if (!note) return fail(std::move(note.error()));
    auto session = latest_session(store, task_id);
    if (!session) return fail(std::move(session.error()));
    out["note"] = std::move(*note);
    out["session"] = std::move(*session);
    return out;
}

}  // namespace orvane::storage
