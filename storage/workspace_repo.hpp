// What the workflow screens show beside the task list: the context of one task (its latest note
// and latest focus session), the user's saved task views, kept as JSON in settings under
// "workspace_view_" + id with a revision that refuses stale saves, and the statements of the
// session journal (a note on a segment, its history, the segment's task).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/json_forms.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

// ---- task context (task_context.cpp) ----

inline constexpr size_t kContextExcerptChars = 600;

// {task_id, exists} for a missing or archived task; otherwise also `note` and `session`, each
// an object or null. Reads only.
Result<nlohmann::ordered_json> load_task_context(Store& store, int64_t task_id);

// ---- saved views (saved_views.cpp) ----

inline constexpr std::string_view kSavedViewKeyPrefix = "workspace_view_";

// 1 to 64 bytes of ASCII letters, digits and "-".
bool is_valid_id(std::string_view text);
// Invalid "invalid saved task view" when a rule is broken.
Status validate_saved_view(const SavedView& view);
// Live views by position, then name, then id (byte order). A stored view that does not read,
// breaks a rule or sits under another id's key is left out, with its key on stderr.
Result<std::vector<SavedView>> list_saved_views(Store& store);
// Creates (no expected revision, no stored view) or replaces the view whose stored revision is
// `expected`; a deleted view is never saved again. Returns the view as written.
Result<SavedView> save_saved_view(Store& store, SavedView view, std::optional<std::string_view> expected,
                                  std::string_view new_revision);

// ---- session journal (session_journal.cpp) ----

struct JournalSegment {
    std::string kind;
    std::string device_id;
    std::optional<int64_t> task_id;
};

struct SessionNote {
    std::string body;
    std::string history = "[]";  // JSON text as stored
};

// The segment a note is written on; none when no segment has the id.
Result<std::optional<JournalSegment>> read_journal_segment(Store& store, int64_t segment_id);
// The segment's note and its history; an empty note and "[]" without a row.
Result<SessionNote> read_session_note(Store& store, int64_t segment_id);
// Inserts or replaces the note (the row carries the segment's device id, not this device's).
Status write_session_note(Store& store, int64_t segment_id, std::string_view device_id, const SessionNote& note,
                          std::string_view updated_at);
// Binds the segment to `task_id` (none unbinds) and stamps its `revision_at`.
Status relink_segment(Store& store, int64_t segment_id, std::optional<int64_t> task_id, std::string_view revision_at);

}  // namespace orvane::storage
