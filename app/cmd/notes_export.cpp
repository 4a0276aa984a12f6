// The Markdown export of every note into a new folder under the data folder, then shown in the
// file manager; and opening a note's link. An export never replaces anything: the folder is
// new, and names in one folder are unique ignoring case (" (2)", " (3)" before the extension).
#include <time.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "app/cmd/notes.hpp"
#include "app/dispatch/args.hpp"
#include "app/ground/app.hpp"
#include "app/ground/open_link.hpp"
#include "core/text.hpp"
#include "platform/file_write.hpp"
#include "storage/lists_repo.hpp"

namespace orvane::app::cmd {
namespace {

namespace fs = std::filesystem;
using storage::Store;

constexpr size_t kStemChars = 60;

std::string local_time_text(int64_t secs, const char* format) {
    const time_t t = static_cast<time_t>(secs);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return {};
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

std::string sanitize_file_name(std::string_view name) {
    std::string out;
    for (size_t pos = 0; pos < name.size();) {
        const size_t start = pos;
        const char32_t c = core::decode_utf8(name, pos);
        const bool bad = c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' || c == U'\\' || c == U'|' ||
                         c == U'?' || c == U'*' || core::is_control_char(c);
        if (bad)
            out += '-';
        else
            out.append(name.substr(start, pos - start));
    }
    return out;
}

std::string export_file_name(std::string_view title) {
    const std::string clean = sanitize_file_name(title);
    std::string_view s = core::trim_white_space(clean);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    s = core::trim_white_space(s);
    const std::string cut = first_chars(s, kStemChars);
    return std::string(core::trim_white_space(cut));
}

// The names used in one folder, in lower case.
struct FolderNames {
    std::set<std::string> taken;

    void extend_string_set(std::initializer_list<std::string_view> names) {
        for (std::string_view n : names) taken.insert(core::unicode_lower(n));
    }
    bool is_taken(std::string_view name) const { return taken.contains(core::unicode_lower(name)); }
    // `stem` + `ext`, or with " (2)", " (3)", ... before `ext` while that is taken.
    std::string claim(const std::string& stem, std::string_view ext) {
        std::string name = stem + std::string(ext);
        for (int n = 2; is_taken(name); ++n) name = stem + " (" + std::to_string(n) + ")" + std::string(ext);
        taken.insert(core::unicode_lower(name));
        return name;
    }
};

std::string error_with(bool en, std::string_view russian, std::string_view detail) {
    return refusal_text(en, russian) + ": " + std::string(detail);
}

// A file that did not exist before; an existing one is an error, never replaced. It appears
// whole or not at all; the export syncs once at its end (sync_export).
std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view content) {
    auto written = platform::write_file_atomically(
        path, content, {.existing = platform::OnExisting::keep, .mode = 0644, .sync = false});
    if (!written) return std::unexpected(written.error().message());
    return {};
}

// A folder made now: a name already there gets " (2)", " (3)", ...
std::expected<fs::path, std::string> make_new_folder(const fs::path& parent, const std::string& name) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(ec.message());
    for (int n = 1;; ++n) {
        const fs::path p = parent / (n == 1 ? name : name + " (" + std::to_string(n) + ")");
        if (fs::create_directory(p, ec)) return p;
        if (ec) return std::unexpected(ec.message());
    }
}

// After a failed export: the folders it made that stayed empty go; what was written stays.
void remove_empty_folders(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> subs;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) subs.push_back(it->path());
    // A folder that is not empty is refused and stays.
    for (const fs::path& sub : subs) fs::remove(sub, ec);
    fs::remove(folder, ec);
}

std::string note_file_content(const storage::Note& n) {
    if (n.title.empty()) return n.body;
    if (n.body.empty()) return "# " + n.title + "\n";
    return "# " + n.title + "\n\n" + n.body;
}

std::string inbox_line(const storage::Note& n) {
    std::string date;
    if (auto t = core::parse_utc(n.created_at)) date = local_time_text(t->secs, "%d.%m %H:%M");
    const std::string_view body = core::trim_white_space(n.body);
    std::string text = n.title;
    if (!body.empty()) {
        text += " — ";
        for (char c : body) text += c == '\n' ? ' ' : c;
    }
    return "- " + date + " — " + text + "\n";
}

// Steps 4 to 11: everything that reads the database and writes files, under the lock.
std::expected<void, std::string> write_export(bool en, Store& store, const fs::path& folder) {
    auto lists = storage::list_task_lists(store);
    if (!lists) return std::unexpected(storage_text(en, lists.error()));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(error_with(en, "не удалось создать папку выгрузки", ec.message()));

    const std::string notes_folder = refusal_text(en, "Заметки");
    const std::string archive_folder = refusal_text(en, "Архив");
    FolderNames root;
    root.extend_string_set({notes_folder, archive_folder});
    std::map<int64_t, std::string> folder_of_list;
    for (const auto& l : *lists) {
        std::string name = export_file_name(l.name);
        const std::string id = std::to_string(l.id);
        if (name.empty()) name = refusal_text(en, "Список {id}", {{"id", id}});
        if (root.is_taken(name)) name += " (" + id + ")";
        folder_of_list[l.id] = root.claim(name, "");
    }

    auto notes = storage::list_notes(store);
    if (!notes) return std::unexpected(storage_text(en, notes.error()));
    std::map<std::string, FolderNames> files_in;
    for (const auto& listed : *notes) {
        auto note = storage::get_note(store, listed.id);
        if (!note) return std::unexpected(storage_text(en, note.error()));
        if (!*note) continue;
        const storage::Note& n = **note;
        std::string sub = notes_folder;
        if (n.archived_at)
            sub = archive_folder;
        else if (n.list_id)
            if (auto it = folder_of_list.find(*n.list_id); it != folder_of_list.end()) sub = it->second;
        fs::create_directories(folder / sub, ec);
        if (ec) return std::unexpected(error_with(en, "не удалось создать папку списка", ec.message()));
        std::string stem = export_file_name(n.title);
        if (stem.empty()) stem = refusal_text(en, "Без названия");
        char number[24];
        std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(n.id % 1'000'000'000));
        const std::string file = files_in[sub].claim(std::string(number) + " " + stem, ".md");
        if (auto ok = write_new_file(folder / sub / file, note_file_content(n)); !ok)
            return std::unexpected(error_with(en, "не удалось записать заметку", ok.error()));
    }

    auto inbox = storage::list_inbox_notes(store);
    if (!inbox) return std::unexpected(storage_text(en, inbox.error()));
    if (inbox->empty()) return {};
    const std::string parking = refusal_text(en, "Парковка");
    std::string text = "# " + parking + "\n\n";
    for (const auto& listed : *inbox) {
        auto note = storage::get_note(store, listed.id);
        if (!note) return std::unexpected(storage_text(en, note.error()));
        if (*note) text += inbox_line(**note);
    }
    if (auto ok = write_new_file(folder / root.claim(parking, ".md"), text); !ok)
        return std::unexpected(error_with(en, "не удалось записать парковку", ok.error()));
    return {};
}

BodyResult notes_export(App& app, const Args&) {
    bool en = false;
    {
        StateGuard state = lock_state(*app.state());
        en = state->english;
    }
    const fs::path& data_dir = app.data_dir();
    if (data_dir.empty())
        return std::unexpected(error_with(en, "не удалось найти каталог данных", "не задан"));
    const std::string stamp = local_time_text(clock_now(app).secs, "%Y%m%d-%H%M%S");
    fs::path folder;
    {
        StateGuard state = lock_state(*app.state());
        if (!state->store) return std::unexpected(internal_error_text(en));
        auto made = make_new_folder(data_dir, "notes-" + stamp);
        if (!made) return std::unexpected(error_with(en, "не удалось создать папку выгрузки", made.error()));
        folder = *made;
        if (auto ok = write_export(en, *state->store, folder); !ok) {
            remove_empty_folders(folder);
            return std::unexpected(ok.error());
        }
    }
    // Every file and folder of the export on the disk before its path is answered: one sync of
    // the file system instead of one per note.
    if (auto synced = platform::sync_file_system(folder); !synced)
        return std::unexpected(error_with(en, "не удалось записать заметку", synced.error().message()));
    // The file manager is a courtesy: the folder is written whether or not it opens.
    if (platform::Opener* opener = app.services().opener) (void)opener->open_folder(folder);
    return Json(folder.string());
}

BodyResult open_url(App& app, const Args& args) {
    bool en = false;
    {
        StateGuard state = lock_state(*app.state());
        en = state->english;
    }
    if (auto ok = open_in_browser(app.services().opener, en, args.text("url")); !ok) return std::unexpected(ok.error());
    return Json(nullptr);
}

}  // namespace

void register_note_export_commands(Dispatcher& d) {
    d.register_body("notes_export", &notes_export);
    d.register_body("open_url", &open_url);
}

}  // namespace orvane::app::cmd
