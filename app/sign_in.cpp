#include "app/sign_in.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/activity.hpp"
#include "app/app.hpp"
#include "app/auth.hpp"
#include "app/day.hpp"
#include "app/enforcement_config.hpp"
#include "app/i18n/translate.hpp"
#include "app/notices_changed.hpp"
#include "app/settings_read.hpp"
#include "app/sync_status.hpp"
#include "app/sync_switch.hpp"
#include "app/timer.hpp"
#include "app/tray.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "storage/notifications_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNeverCarried[] = {"device_id",        "sync_on",      "sync_api",      "sync_pull_cursor",
                                              "sync_push_cursor", "usage_cursor", "machine_state", "detox_state"};

bool valid_utf8(std::string_view s) { return core::is_valid_utf8(s); }

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || !valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// The timer stopped and its events committed into the open database; the Machine comes back
// only when that commit failed.
std::expected<void, std::string> stop_timer_into_open_db(App& app, AppState& state, core::UtcTime now) {
    const core::Machine before = state.machine;
    core::TimerEvents batch = core::machine_stop(state.machine, now);
    if (auto ok = commit_timer_events_from_chain(app, state, std::move(batch), now); !ok) {
        state.machine = before;
        return std::unexpected(ok.error());
    }
    return {};
}

// The guest's pages copied as they are into the account's new file (SQLite's online backup):
// a consistent copy like VACUUM INTO, without rebuilding every table and index.
std::expected<void, std::string> copy_guest_into(storage::Store& guest, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    auto dest = storage::Store::open_connection(target);
    if (!dest) return std::unexpected(dest.error().text());
    sqlite3_backup* b = sqlite3_backup_init(dest->handle(), "main", guest.handle(), "main");
    if (b == nullptr) return std::unexpected(std::string(sqlite3_errmsg(dest->handle())));
    const int step = sqlite3_backup_step(b, -1);
    const int done = sqlite3_backup_finish(b);
    if (step != SQLITE_DONE || done != SQLITE_OK) {
        std::string why = sqlite3_errmsg(dest->handle());
        std::error_code rm;
        fs::remove(target, rm);
        return std::unexpected(why);
    }
    return {};
}

void drop_sign_in_notices(std::vector<Notice>& notices) {
    std::erase_if(notices, [](const Notice& n) { return n.kind == "auth" || n.kind == "sync_error"; });
}

}  // namespace

Json auth_status_value(const AuthStatus& s) {
    Json j = Json::object();
    j["signed_in"] = s.signed_in;
    j["email"] = s.email ? Json(*s.email) : Json(nullptr);
    j["api_url"] = s.api_url;
    if (s.providers) j["providers"] = *s.providers;
    return j;
}

std::expected<fs::path, std::string> data_dir(App& app, bool english) {
    if (app.data_dir().empty())
        return std::unexpected(translate_message(english, "не найден каталог данных") + ": no data folder");
    return app.data_dir();
}

std::string machine_name(bool english) {
    if (auto v = env_text("COMPUTERNAME")) return *v;
    if (auto v = env_text("HOSTNAME")) return *v;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' && valid_utf8(host)) return host;
    return translate_message(english, "эта машина");
}

namespace account_db {

fs::path profile_db_path(const fs::path& dir, std::string_view base, int64_t user_id) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(core::fnv1a64(base)));
    return dir / "profiles" / (std::string(hex) + "-" + std::to_string(user_id) + ".db");
}

std::expected<void, std::string> copy_carried_settings(storage::Store& from, storage::Store& to, std::string_view base) {
    for (std::string_view key : storage::kLocalOnlySettingKeys) {
        if (std::ranges::find(kNeverCarried, key) != std::end(kNeverCarried)) continue;
        auto value = storage::get_setting(from, key);
        if (!value) return std::unexpected(value.error().text());
        if (!*value) continue;
        if (auto ok = storage::set_setting(to, key, **value); !ok) return std::unexpected(ok.error().text());
    }
    if (auto ok = storage::set_setting(to, "api_url", base); !ok) return std::unexpected(ok.error().text());
    return {};
}

std::optional<fs::path> open_db_file(storage::Store& store) {
    const char* name = sqlite3_db_filename(store.handle(), "main");
    if (name == nullptr || name[0] == '\0' || !valid_utf8(name)) return std::nullopt;
    return fs::path(name);
}

std::expected<void, std::string> reload_state_after_switch(App& app, AppState& state, storage::Store store) {
    const platform::Clock& clock = *app.services().clock;
    if (auto failed = flush_activity(state, clock.now_utc())) return std::unexpected(*failed);
    const bool english_before = state.english;
    AppState next;
    next.english = load_language(store, *app.services().locale, false);
    next.machine = machine_from_settings(store);
    next.enforcement = core::new_enforcement_state(
        grace_from_setting(storage::get_setting(store, "grace_secs").value_or(std::nullopt)),
        storage::get_setting(store, "unknown_url_policy").value_or(std::nullopt) == std::optional<std::string>("block"));
    next.update_found = std::move(state.update_found);
    next.update_ready = std::move(state.update_ready);
    next.update_busy = state.update_busy;
    next.store = std::move(store);
    state = std::move(next);  // the old connection closes here
    app.set_english(state.english);
    if (auto ok = reload_enforcement(state, clock.now_utc()); !ok) return std::unexpected(ok.error());
    load_day_zone(*state.store, clock);
    reset_sync_status();
    if (state.english != english_before) {
        apply_shell_language(app, state.english);
        app.events().emit_all("language", Json(state.english ? "en" : "ru"));
    }
    return {};
}

}  // namespace account_db

std::expected<AuthStatus, std::string> switch_profile_on_sign_in(App& app, bool english, const std::string& base,
                                                                 TokenPair tokens, bool import_guest) {
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    Auth* auth = app.auth();
    if (auth == nullptr) return std::unexpected(translate_message(english, "вход не выполнен"));
    const std::string email = tokens.user.email;
    const platform::Clock& clock = *app.services().clock;
    {
        auto state = lock_state(*app.state());
        const fs::path target = account_db::profile_db_path(*dir, base, tokens.user.id);
        auto open_file = account_db::open_db_file(*state->store);
        std::error_code ec;
        const bool same = open_file && fs::equivalent(*open_file, target, ec) && !ec;
        std::optional<storage::Store> fresh;
        if (!same) {
            if (auto ok = stop_timer_into_open_db(app, *state, clock.now_utc()); !ok) return std::unexpected(ok.error());
            if (auto failed = flush_activity(*state, clock.now_utc())) return std::unexpected(*failed);
            std::error_code stat_ec;
            const bool is_new = !fs::exists(fs::symlink_status(target, stat_ec)) || stat_ec;
            if (is_new && import_guest) {
                auto guest = storage::open_store(*dir / "guest.db");
                if (!guest) return std::unexpected(guest.error().text());
                if (auto ok = copy_guest_into(*guest, target); !ok) return std::unexpected(ok.error());
            }
            auto opened = storage::open_store(target);
            if (!opened) return std::unexpected(opened.error().text());
            if (is_new)
                if (auto ok = account_db::copy_carried_settings(*state->store, *opened, base); !ok)
                    return std::unexpected(ok.error());
            if (auto ok = storage::set_setting(*opened, "api_url", base); !ok) return std::unexpected(ok.error().text());
            fresh = std::move(*opened);
        }
        if (auto ok = start_session(*auth, *dir, tokens, clock.now_utc(), base); !ok)
            return std::unexpected(translate_message(english, ok.error()));  // `fresh` closes unused
        if (fresh)
            if (auto ok = account_db::reload_state_after_switch(app, *state, std::move(*fresh)); !ok)
                return std::unexpected(ok.error());
        if (auto ok = turn_sync_on(*state->store, base); !ok)
            return std::unexpected(translate_message(english, ok.error()));
        const core::UtcTime now = clock.now_utc();
        for (std::string_view kind : {"auth", "sync_error"})
            (void)storage::clear_notifications_of_kind(*state->store, kind, now);
        drop_sign_in_notices(state->held_notices);
        drop_sign_in_notices(state->pending_notices);
    }
    // Tokens are not kept past their use.
    std::fill(tokens.access_token.begin(), tokens.access_token.end(), '\0');
    std::fill(tokens.refresh_token.begin(), tokens.refresh_token.end(), '\0');
    mark_sync_restoring();
    emit_notifications_changed(app);
    wake_sync();
    return AuthStatus{true, email, base, std::nullopt};
}

}  // namespace orvane::app
