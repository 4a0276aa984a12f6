#include "app/cmd/profile.hpp"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>

#include "app/game/look.hpp"
#include "app/ground/app.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/update/launch_notices.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::cmd {
namespace {

constexpr size_t kAvatarMaxBytes = 409600;
constexpr size_t kNameMaxChars = 40;

// A new avatar shows instead of a bought portrait; the look follows at once.
storage::Status set_portrait_own(App& app, storage::Store& store) {
    auto ok = storage::set_setting(store, "portrait", "own");
    if (ok) game::emit_look_changed(app, store);
    return ok;
}

uint64_t file_bytes(const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

uint64_t database_bytes(const std::string& path) {
    return file_bytes(path) + file_bytes(path + "-wal") + file_bytes(path + "-shm");
}

std::string db_file_name(storage::Store& store) {
    const char* name = sqlite3_db_filename(store.handle(), "main");
    return name != nullptr ? std::string(name) : std::string();
}

// The database's own tables: FTS5 shadow tables are left out, the full-text table counts.
constexpr std::string_view kTableCount =
    "SELECT COUNT(*) FROM sqlite_master AS t WHERE t.type = 'table' AND t.name NOT LIKE 'sqlite_%' "
    "AND NOT EXISTS (SELECT 1 FROM sqlite_master AS f WHERE f.type = 'table' "
    "AND f.sql LIKE 'CREATE VIRTUAL TABLE%USING fts5%' AND t.name IN (f.name || '_data', f.name || '_idx', "
    "f.name || '_content', f.name || '_docsize', f.name || '_config'))";

}  // namespace

BodyResult profile_get(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    storage::Store& store = *state->store;
    auto name = storage::get_setting(store, "profile_name");
    if (!name) return std::unexpected(translate_message(en, name.error().text()));
    auto avatar = storage::get_setting(store, "profile_avatar");
    if (!avatar) return std::unexpected(translate_message(en, avatar.error().text()));
    auto version = storage::read_user_version(store);
    if (!version) return std::unexpected(translate_message(en, version.error().text()));
    auto tables = store.query_value<int64_t>(kTableCount);
    if (!tables) return std::unexpected(translate_message(en, tables.error().text()));
    std::string path = db_file_name(store);
    if (path.empty()) path = (app.data_dir() / "guest.db").string();
    Json avatar_value = nullptr;
    // A synced picture gets the same test as one set here.
    if (*avatar && !(*avatar)->empty() && !avatar_refusal(**avatar)) avatar_value = **avatar;
    return Json{{"kind", "desktop"},
                {"name", name->value_or("")},
                {"avatar", avatar_value},
                {"db_path", path},
                {"db_bytes", database_bytes(path)},
                {"schema_version", *version},
                {"tables", static_cast<uint32_t>(tables->value_or(0))}};
}

namespace {

BodyResult profile_set_name(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    const std::string_view name = core::trim_white_space(args.text("name"));
    if (core::scalar_count(name) > kNameMaxChars)
        return std::unexpected(core::fill_placeholders(message_in(en, "имя длиннее {max} символов"), {{"max", "40"}}));
    if (auto ok = storage::set_setting(*state->store, "profile_name", name); !ok)
        return std::unexpected(translate_message(en, ok.error().text()));
    return Json(nullptr);
}

BodyResult profile_set_avatar(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    const std::string avatar = args.opt_text("avatar").value_or("");
    if (!avatar.empty())
        if (auto refusal = avatar_refusal(avatar))
            return std::unexpected(core::fill_placeholders(message_in(en, *refusal), {{"kb", "400"}}));
    if (auto ok = storage::set_setting(*state->store, "profile_avatar", avatar); !ok)
        return std::unexpected(translate_message(en, ok.error().text()));
    if (avatar.empty()) return Json(nullptr);
    if (auto ok = set_portrait_own(app, *state->store); !ok) return std::unexpected(translate_message(en, ok.error().text()));
    return Json(nullptr);
}

BodyResult profile_export_db(App& app, const Args&) {
    const core::UtcTime now = app.services().clock->now_utc();
    const std::time_t t = static_cast<std::time_t>(now.secs);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::filesystem::path target = app.data_dir() / ("orvane-" + std::string(stamp) + ".db");
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    // Whole and on the disk before the path is answered; a failed copy leaves no file.
    auto done = vacuum_into(*state->store, target);
    if (!done) return std::unexpected(message_in(en, "не удалось выгрузить копию") + ": " + done.error());
    mark_db_exported(*state->store, now);
    return Json(target.string());
}

BodyResult launch_hint(App& app, const Args&) {
    { StateGuard state = lock_state(*app.state()); }
    return Json(nullptr);
}

// What the guest database would bring into an account; its own connection, no lock, untranslated.
BodyResult account_guest_info(App& app, const Args&) {
    auto total = guest_row_total(app.data_dir());
    if (!total) return std::unexpected(total.error());
    return Json{{"count", *total}};
}

bool base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

}  // namespace

std::optional<std::string_view> avatar_refusal(std::string_view avatar) {
    size_t prefix = 0;
    if (avatar.starts_with("data:image/png;base64,")) prefix = 22;
    else if (avatar.starts_with("data:image/jpeg;base64,")) prefix = 23;
    else return "аватар: нужен PNG или JPEG";
    if (avatar.size() > kAvatarMaxBytes) return "аватар: не больше {kb} КБ";
    if (avatar.size() == prefix) return "аватар: пустая картинка";
    for (char c : avatar.substr(prefix))
        if (!base64_char(c)) return "аватар: испорченная картинка";
    return std::nullopt;
}

void register_profile_commands(Dispatcher& d) {
    d.register_body("profile_get", &profile_get);
    d.register_body("profile_set_name", &profile_set_name);
    d.register_body("profile_set_avatar", &profile_set_avatar);
    d.register_body("profile_export_db", &profile_export_db);
    d.register_body("launch_hint", &launch_hint);
    d.register_body("account_guest_info", &account_guest_info);
}

}  // namespace orvane::app::cmd
