// The user's notes: the list, the inbox of parked thoughts, single-field edits that stamp the
// edit time, triage, reminders and deletion; and the full-text search over notes and tasks.
// Setters ignore the rows changed: an id of no note changes nothing and is no error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"
#include "storage/store.hpp"
#include "storage/tasks_repo.hpp"

namespace orvane::storage {

struct Note {
    int64_t id = 0;
    std::optional<int64_t> list_id;
    std::optional<int64_t> task_id;
    std::optional<std::string> task_title;
    std::string title;
    std::string preview;
    std::string excerpt;
    std::string origin;
    bool in_focus = false;
    std::optional<std::string> triaged_at;
    bool pinned = false;
    std::optional<std::string> archived_at;
    std::optional<std::string> remind_at;
    std::optional<std::string> reminded_at;
    std::string created_at;
    // The edit time: `edited_at`, or the row's `updated_at` when the note was never edited here.
    std::string updated_at;
    uint32_t checks_done = 0;
    uint32_t checks_total = 0;
    // The markup text itself; not part of the list answers.
    std::string body;
};

struct InboxCounts {
    uint32_t inbox = 0;
    uint32_t parked_today = 0;

    bool operator==(const InboxCounts&) const = default;
};

inline constexpr size_t kNoteExcerptChars = 180;

// Every note out of the inbox, archived ones too: pinned first, then newest edit, then id.
Result<std::vector<Note>> list_notes(Store& store);
// Parked, untriaged notes, newest first.
Result<std::vector<Note>> list_inbox_notes(Store& store);
Result<std::optional<Note>> get_note(Store& store, int64_t id);
// `parked_today`: parked notes created in [from, to), triaged or not.
Result<InboxCounts> inbox_note_counts(Store& store, core::UtcTime from, core::UtcTime to);

// `now` goes once into created_at, updated_at and edited_at.
Result<int64_t> insert_note(Store& store, std::string_view title, std::string_view body,
                            std::optional<int64_t> list_id, std::string_view origin, bool in_focus,
                            std::optional<int64_t> task_id, core::UtcTime now);
Status set_note_title(Store& store, int64_t id, std::string_view title, core::UtcTime now);
Status set_note_body(Store& store, int64_t id, std::string_view body, core::UtcTime now);
Status set_note_list(Store& store, int64_t id, std::optional<int64_t> list_id, core::UtcTime now);
Status set_note_task(Store& store, int64_t id, std::optional<int64_t> task_id, core::UtcTime now);
Status set_note_pinned(Store& store, int64_t id, bool pinned, core::UtcTime now);
// Takes the note out of the inbox into `list_id` (nullopt: no list).
Status triage_note(Store& store, int64_t id, std::optional<int64_t> list_id, core::UtcTime now);
// Arms, re-arms (clearing a delivery) or with nullopt disarms the reminder.
Status set_note_reminder(Store& store, int64_t id, std::optional<core::UtcTime> at, core::UtcTime now);
// Only the delivery mark: no edit time.
Status mark_note_reminded(Store& store, int64_t id, core::UtcTime at);
Result<std::vector<DueReminder>> due_note_reminders(Store& store, core::UtcTime now);
Status delete_note(Store& store, int64_t id);

// ---- search (notes_search.cpp) ----

enum class SearchScope { Tasks, Notes };

struct SearchHit {
    std::string kind;
    int64_t id = 0;
    std::string title;
    // HTML: escaped text with the matches in <b>..</b>.
    std::string snippet;
    std::optional<int64_t> list_id;
    bool archived = false;
    bool inbox = false;

    bool operator==(const SearchHit&) const = default;
};

// Every word as a quoted prefix, ё folded; nullopt when fewer than two non-space characters.
std::optional<std::string> build_search_query(std::string_view text);
// The query is always bound, never put into the statement text; no query, no SQL.
Result<std::vector<SearchHit>> search_notes_and_tasks(Store& store, std::string_view text, uint32_t limit,
                                                      std::optional<SearchScope> scope);

}  // namespace orvane::storage
