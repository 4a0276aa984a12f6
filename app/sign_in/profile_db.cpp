#include "app/sign_in/profile_db.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <iostream>
#include <system_error>

#include "app/enforcement/activity.hpp"
#include "app/enforcement/enforcement_config.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/phone/phone_away.hpp"
#include "app/settings/settings_read.hpp"
#include "app/settings/settings_write.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/sync/sync_status.hpp"
#include "app/timer/timer.hpp"
#include "app/windows/titles.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "platform/file_write.hpp"
#include "storage/io_scope.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

std::string storage_text(const storage::StorageError& e) { return e.text(); }

std::optional<std::string> read_address(storage::Store& store) {
    auto v = storage::get_setting(store, "api_url");
    if (!v || !*v || (*v)->empty()) return std::nullopt;
    // The file may come from an older version or another machine: plain http to a remote host
    // would carry the tokens in clear, so such an address counts as absent.
    if (!api_url_allowed(**v)) {
        std::cerr << "api_url: адрес должен начинаться с https://: " << store.path().string() << '\n';
        return std::nullopt;
    }
    return **v;
}

ProfileDbStatus write_address(storage::Store& store, std::string_view api_url) {
    auto current = storage::get_setting(store, "api_url");
    if (current && *current && **current == api_url) return {};
    if (auto ok = storage::set_setting(store, "api_url", api_url); !ok) return std::unexpected(storage_text(ok.error()));
    return {};
}

std::expected<storage::Store, std::string> open(const std::filesystem::path& path) {
    auto store = storage::open_store(path);
    if (!store) return std::unexpected(storage_text(store.error()));
    return std::move(*store);
}

bool file_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

// The running timer stopped and its events recorded into the file still open; the stopped
// Machine is stored there too. Only a failed commit brings the running Machine back.
ProfileDbStatus stop_timer_for_switch(App& app, AppState& state, core::UtcTime now) {
    const core::Machine copy = state.machine;
    core::TimerEvents batch = core::machine_stop(state.machine, now);
    const bool nothing = batch.empty();
    if (auto ok = commit_timer_events_from_chain(app, state, std::move(batch), now); !ok) {
        state.machine = copy;
        return ok;
    }
    if (nothing) persist_machine_or_log(state);
    return {};
}

// A copy's target: valid UTF-8 (SQLite takes the name as text), its folders made.
ProfileDbStatus prepare_copy_target(const std::filesystem::path& target) {
    const std::string text = target.string();
    if (!core::is_valid_utf8(text)) return std::unexpected(std::string("путь копии не в UTF-8: ") + text);
    if (target.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
    }
    return {};
}

void remove_database_files(const std::filesystem::path& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix, ec);
}

// A page-for-page copy of the connection's database into `target`, which must not exist yet,
// through SQLite's online backup: one consistent read of the source, and no table or index
// rebuilt as VACUUM INTO would. The copy is made under a temporary name, synced and only then
// given the target's name, so a copy cut short (a kill, a power cut) is never taken for the
// account's file; a failed copy leaves no file.
ProfileDbStatus copy_pages_into(storage::Store& from, const std::filesystem::path& target) {
    if (auto ok = prepare_copy_target(target); !ok) return ok;
    std::error_code ec;
    if (std::filesystem::exists(target, ec) || ec) return std::unexpected(std::string("output file already exists"));
    const std::filesystem::path part = std::filesystem::absolute(platform::temporary_path_for(target), ec);
    // What an interrupted copy left there.
    remove_database_files(part);
    std::string error;
    {
        auto to = storage::Store::open_connection(part);
        if (!to) return std::unexpected(to.error().message);
        storage::MappedReads mapped(from);
        sqlite3_backup* backup = sqlite3_backup_init(to->handle(), "main", from.handle(), "main");
        int rc = SQLITE_ERROR;
        if (backup != nullptr) {
            rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
        }
        if (rc != SQLITE_DONE) error = sqlite3_errmsg(to->handle());
    }  // the connection closes before its files go or move
    if (error.empty()) {
        auto synced = platform::sync_path(part);
        if (synced) synced = platform::move_into_place(part, target, platform::OnExisting::keep);
        if (synced) return {};
        error = synced.error().message();
    }
    remove_database_files(part);
    return std::unexpected(std::move(error));
}

// What an interrupted copy of an older version left under the account's own name: an empty
// file, or one with the copy's rollback journal beside it. A profile runs in WAL mode, so a
// journal beside it means it was never opened as one and holds nothing of its own; the guest's
// data it was copied from is still in guest.db.
bool half_made(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    return size == 0 || std::filesystem::exists(path.string() + "-journal", ec);
}

// The import: a copy of guest.db, taken through the open connection when guest.db is the open
// profile, else through a plain connection of its own. The account's file gets the whole
// opening (migrations, search-index check) right after, so opening guest.db fully as well
// would check the same index twice; a file of another program is still refused.
ProfileDbStatus copy_guest_into(AppState& state, const std::filesystem::path& data_dir,
                                const std::filesystem::path& target) {
    const std::filesystem::path guest = data_dir / kGuestDbName;
    if (auto open_file = open_db_file(*state.store); open_file && same_file(*open_file, guest))
        return copy_pages_into(*state.store, target);
    if (!file_exists(guest)) {
        // Made as any new profile is, with its own device id.
        auto made = open(guest);
        if (!made) return std::unexpected(made.error());
        return copy_pages_into(*made, target);
    }
    std::error_code ec;
    auto plain = storage::Store::open_connection(std::filesystem::absolute(guest, ec));
    if (!plain) return std::unexpected(storage_text(plain.error()));
    if (auto ok = storage::refuse_foreign_file(*plain); !ok) return std::unexpected(storage_text(ok.error()));
    return copy_pages_into(*plain, target);
}

}  // namespace

const std::vector<std::string_view>& carried_setting_keys() {
    static const std::vector<std::string_view> keys = [] {
        constexpr std::string_view kStay[] = {"device_id",        "sync_on",      "sync_api",      "sync_pull_cursor",
                                              "sync_push_cursor", "usage_cursor", "machine_state", "detox_state"};
        std::vector<std::string_view> out;
        for (std::string_view k : storage::kLocalOnlySettingKeys)
            if (std::find(std::begin(kStay), std::end(kStay), k) == std::end(kStay)) out.push_back(k);
        return out;
    }();
    return keys;
}

std::filesystem::path profile_db_path(const std::filesystem::path& data_dir, const std::optional<AccountProfile>& account) {
    if (!account) return data_dir / kGuestDbName;
    std::string_view address = account->api_url;
    while (address.ends_with('/')) address.remove_suffix(1);
    return data_dir / kProfilesDirName / fmt::format("{:x}-{}.db", core::fnv1a64(address), account->user_id);
}

std::optional<std::filesystem::path> open_db_file(storage::Store& store) {
    const char* name = sqlite3_db_filename(store.handle(), "main");
    if (name == nullptr || name[0] == '\0' || !core::is_valid_utf8(name)) return std::nullopt;
    return std::filesystem::path(name);
}

ProfileDbStatus vacuum_into(storage::Store& from, const std::filesystem::path& target) {
    if (auto ok = prepare_copy_target(target); !ok) return ok;
    std::error_code ec;
    // SQLite's own refusal, kept for a target that is there already.
    if (std::filesystem::file_size(target, ec) > 0 && !ec) return std::unexpected(std::string("output file already exists"));
    const std::filesystem::path part = platform::temporary_path_for(target);
    remove_database_files(part);
    // Bound, so no quote in the folder's name can change the statement.
    if (auto done = from.execute("VACUUM INTO ?1", part.string()); !done) {
        remove_database_files(part);
        return std::unexpected(done.error().message);
    }
    auto placed = platform::sync_path(part);
    if (placed) placed = platform::move_into_place(part, target, platform::OnExisting::replace);
    if (!placed) {
        remove_database_files(part);
        return std::unexpected(placed.error().message());
    }
    return {};
}

ProfileDbStatus copy_carried_settings(storage::Store& from, storage::Store& to, std::string_view api_url) {
    for (std::string_view key : carried_setting_keys()) {
        auto v = storage::get_setting(from, key);
        if (!v) return std::unexpected(storage_text(v.error()));
        if (!*v) continue;
        if (auto ok = storage::set_setting(to, key, **v); !ok) return std::unexpected(storage_text(ok.error()));
    }
    if (auto ok = storage::set_setting(to, "api_url", api_url); !ok) return std::unexpected(storage_text(ok.error()));
    return {};
}

std::expected<storage::Store, std::string> open_profile_at_start(const std::filesystem::path& data_dir,
                                                                 const std::optional<AccountProfile>& signed_in,
                                                                 std::string_view default_api_url) {
    const std::filesystem::path guest = data_dir / kGuestDbName;
    std::optional<storage::Store> legacy;
    if (file_exists(data_dir / kLegacyDbName)) {
        auto opened = open(data_dir / kLegacyDbName);
        if (!opened) return std::unexpected(opened.error());
        legacy = std::move(*opened);
    }
    std::optional<std::string> address;
    if (signed_in) address = signed_in->api_url;
    else if (legacy) address = read_address(*legacy);

    const std::filesystem::path path = profile_db_path(data_dir, signed_in);
    // The older single file is adopted once: later starts find guest.db or profiles/.
    if (legacy && !file_exists(path) && !file_exists(guest) && !file_exists(data_dir / kProfilesDirName))
        if (auto ok = vacuum_into(*legacy, path); !ok) return std::unexpected(ok.error());

    auto store = open(path);
    if (!store) return std::unexpected(store.error());
    if (!address) address = read_address(*store);
    if (!address) address = std::string(default_api_url);
    if (auto ok = write_address(*store, *address); !ok) return std::unexpected(ok.error());

    // A signed-in start prepares the guest profile that a later sign-out lands in.
    if (signed_in && !file_exists(guest)) {
        auto prepared = open(guest);
        if (!prepared) return std::unexpected(prepared.error());
        if (auto ok = copy_carried_settings(*store, *prepared, *address); !ok) return std::unexpected(ok.error());
    }
    return std::move(*store);
}

ProfileDbStatus switch_to_guest(App& app, AppState& state, const std::filesystem::path& data_dir,
                                std::string_view api_url) {
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    auto guest = open(data_dir / kGuestDbName);
    if (!guest) return std::unexpected(guest.error());
    if (auto ok = copy_carried_settings(*state.store, *guest, api_url); !ok) return ok;
    if (auto ok = stop_timer_for_switch(app, state, app.services().clock->now_utc()); !ok) return ok;
    return reload_state_after_switch(app, state, std::move(*guest));
}

std::expected<std::optional<storage::Store>, std::string> prepare_account_profile(
    App& app, AppState& state, const std::filesystem::path& data_dir, const AccountProfile& account, bool import_guest) {
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    const std::filesystem::path path = profile_db_path(data_dir, account);
    if (same_file(path, state.store->path())) return std::optional<storage::Store>();
    const core::UtcTime now = app.services().clock->now_utc();
    if (auto ok = stop_timer_for_switch(app, state, now); !ok) return std::unexpected(ok.error());
    if (auto error = flush_activity(state, now)) return std::unexpected(*error);

    if (half_made(path)) {
        std::cerr << "профиль не был доделан, делается заново: " << path.string() << '\n';
        remove_database_files(path);
    }
    const bool is_new = !file_exists(path);
    if (is_new && import_guest)
        if (auto ok = copy_guest_into(state, data_dir, path); !ok) return std::unexpected(ok.error());
    auto next = open(path);
    if (!next) {
        // A copy that cannot be opened is not kept: the next sign-in would take it for the
        // account's own file and import nothing.
        if (is_new && import_guest) remove_database_files(path);
        return std::unexpected(next.error());
    }
    if (is_new)
        if (auto ok = copy_carried_settings(*state.store, *next, account.api_url); !ok) return std::unexpected(ok.error());
    if (auto ok = write_address(*next, account.api_url); !ok) return std::unexpected(ok.error());
    return std::optional<storage::Store>(std::move(*next));
}

ProfileDbStatus reload_state_after_switch(App& app, AppState& state, storage::Store next) {
    const core::UtcTime now = app.services().clock->now_utc();
    if (auto error = flush_activity(state, now)) return std::unexpected(*error);
    const bool english_before = state.english;

    AppState fresh;
    fresh.english = load_language(next, *app.services().locale, false);
    // The new file's stored timer is not read: after a switch the timer starts idle.
    fresh.machine = machine_from_settings(next);
    {
        auto grace = storage::get_setting(next, "grace_secs");
        auto policy = storage::get_setting(next, "unknown_url_policy");
        fresh.enforcement = core::new_enforcement_state(grace_from_setting(grace ? *grace : std::optional<std::string>()),
                                                        policy && *policy && **policy == "block");
    }
    fresh.update_found = std::move(state.update_found);
    fresh.update_ready = std::move(state.update_ready);
    fresh.update_busy = state.update_busy;
    fresh.detox = load_detox_state(next);
    fresh.store = std::move(next);
    // The old state goes, and with it the old file's connection.
    state = std::move(fresh);
    app.set_english(state.english);

    auto enforcement = reload_enforcement(state, now);
    load_day_zone(*state.store, *app.services().clock);
    reset_sync_status();
    reset_shared_focus();
    if (state.english != english_before) {
        apply_shell_language(app, state.english);
        app.events().emit_all("language", Json(state.english ? "en" : "ru"));
    }
    if (!enforcement) return std::unexpected(enforcement.error());
    return {};
}

std::expected<int64_t, std::string> guest_row_total(const std::filesystem::path& data_dir) {
    auto guest = open(data_dir / kGuestDbName);
    if (!guest) return std::unexpected(guest.error());
    int64_t total = 0;
    for (std::string_view table : {"tasks", "notes", "habits", "segments"}) {
        auto n = guest->query_value<int64_t>(std::string("SELECT COUNT(*) FROM ") + std::string(table));
        if (!n) return std::unexpected(n.error().message);
        total += n->value_or(0);
    }
    return total;
}

}  // namespace orvane::app
