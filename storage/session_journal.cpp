// The journal's statements: the command runs them in one transaction of its own.
#include "storage/workspace_repo.hpp"

namespace orvane::storage {

Result<std::optional<JournalSegment>> read_journal_segment(Store& store, int64_t segment_id) {
    auto row = store.query_row<std::string, std::string, std::optional<int64_t>>(
        "SELECT kind,device_id,task_id FROM segments WHERE id=?1", segment_id);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<JournalSegment>{};
    auto& [kind, device_id, task_id] = **row;
    return std::optional<JournalSegment>(JournalSegment{std::move(kind), std::move(device_id), task_id});
}

Result<SessionNote> read_session_note(Store& store, int64_t segment_id) {
    auto row = store.query_row<std::string, std::string>("SELECT body,history FROM session_annotations WHERE id=?1",
                                                         segment_id);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return SessionNote{};
    auto& [body, history] = **row;
    return SessionNote{std::move(body), std::move(history)};
}

Status write_session_note(Store& store, int64_t segment_id, std::string_view device_id, const SessionNote& note,
                          std::string_view updated_at) {
    auto r = store.execute(
        "INSERT INTO session_annotations(id,device_id,body,history,updated_at) VALUES(?1,?2,?3,?4,?5)"
        " ON CONFLICT(id) DO UPDATE SET body=excluded.body,history=excluded.history,updated_at=excluded.updated_at",
        segment_id, device_id, note.body, note.history, updated_at);
    if (!r) return fail(std::move(r.error()));
    return {};
}

Status relink_segment(Store& store, int64_t segment_id, std::optional<int64_t> task_id, std::string_view revision_at) {
    auto r = store.execute("UPDATE segments SET task_id=?2,revision_at=?3 WHERE id=?1", segment_id, task_id,
                           revision_at);
    if (!r) return fail(std::move(r.error()));
    return {};
}

}  // namespace orvane::storage
