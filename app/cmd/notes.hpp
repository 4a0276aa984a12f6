// The user's notes: reading, editing, ticking, linking, reminding, converting to and from
// tasks, parking stray thoughts and sorting the inbox, the one search over notes and tasks, the
// Markdown export and opening a link from a note.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/cmd/tasks.hpp"
#include "app/dispatch/dispatch.hpp"
#include "storage/notes_repo.hpp"

namespace orvane::app::cmd {

// Runs of Unicode white space become one space, the ends are trimmed; over 200 characters after
// that is refused.
Checked<std::string> normalize_note_title(bool english, std::string_view text);
// The first `max_chars` Unicode scalar values of a text.
std::string first_chars(std::string_view text, size_t max_chars);

Json write_note(const storage::Note& note);
Json write_note_detail(const storage::Note& note);

void register_note_commands(Dispatcher& d);
// notes_export and open_url (notes_export.cpp).
void register_note_export_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
