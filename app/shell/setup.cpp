// run_setup, in its fixed order: each step named at its place, each module's work in its own.
#include "app/shell/setup.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/account/auth.hpp"
#include "app/cmd/settings.hpp"
#include "app/days/counting.hpp"
#include "app/enforcement/enforcement_config.hpp"
#include "app/enforcement/overlay.hpp"
#include "app/ground/data_dir.hpp"
#include "app/ground/day.hpp"
#include "app/phone/phone_away.hpp"
#include "app/settings/settings_read.hpp"
#include "app/settings/settings_write.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shell/tray.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/sync/sync_round.hpp"
#include "app/sync/sync_switch.hpp"
#include "app/timer/timer.hpp"
#include "app/update/update.hpp"
#include "app/watcher/watcher.hpp"
#include "app/windows/mini.hpp"
#include "app/windows/titles.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "platform/launcher_entry.hpp"
#include "platform/paths.hpp"
#include "storage/rules_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::app {
namespace {

// The launcher entry that names the notifications, in the data home the data folder lies in.
// Without it notifications only lack the program's name, so a failure is logged, not fatal.
void ensure_launcher(App& app) {
    platform::LauncherRequest r;
    r.identifier = app.context().config.identifier;
    r.name = app.context().config.product_name;
    std::error_code ec;
    r.exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    r.icon = app.data_dir() / "icons" / (r.identifier + ".png");
    if (app.data_dir().has_parent_path()) r.data_home = app.data_dir().parent_path();
    r.data_dirs = platform::env_data_dirs();
    if (auto ok = platform::ensure_launcher_entry(r); !ok)
        std::cerr << "уведомления системы останутся без имени: " << platform::launcher_error_text(ok.error()) << '\n';
}

// Windows: every configured one, in table order, built hidden so that a start that fails later
// shows no window behind its report; then overlay and mini hidden once more.
std::expected<void, std::string> create_windows(App& app) {
    platform::WindowHost* windows = app.services().windows;
    if (windows == nullptr) return {};
    for (platform::WindowSettings w : app.context().config.windows) {
        w.visible = false;
        if (auto made = windows->create(w); !made) return std::unexpected(made.error());
    }
    for (std::string_view label : {"overlay", "mini"})
        if (windows->exists(label)) windows->hide(label);
    return {};
}

// The windows the table shows at start (main), once nothing can fail the start any more.
void show_start_windows(App& app) {
    platform::WindowHost* windows = app.services().windows;
    if (windows == nullptr) return;
    for (const platform::WindowSettings& w : app.context().config.windows) {
        if (!w.visible || w.deferred) continue;
        windows->show(w.label);
        if (w.focus) windows->set_focus(w.label);
    }
}

}  // namespace

std::expected<void, std::string> run_setup(App& app) {
    // Autostart migration, then the launcher entry (both through platform/desktop_entry).
    migrate_start_with_windows(cmd::autostart_entry(app));
    ensure_launcher(app);

    // Data folder.
    if (auto made = platform::create_data_dir(app.data_dir()); !made) return std::unexpected(made.error());

    // Windows, before the database and hidden: the main window's web process starts and its
    // page load begins while the rest of set-up runs, and nothing shows until the start can no
    // longer fail. The page's first command waits for the loop, which runs only after set-up,
    // so it always finds the state and the sign-in in place.
    if (auto ok = create_windows(app); !ok) return ok;

    // First start: guest.db does not exist yet, before any database is opened.
    const bool first_start = !std::filesystem::exists(app.data_dir() / kGuestDbName);

    // The profile database: the stored sign-in's account, else the guest; the legacy file
    // adopted once (its device id is made by open_store).
    const auto stored = read_stored_session(app.data_dir(), app.services().secrets);
    std::optional<AccountProfile> signed_in;
    if (stored) signed_in = AccountProfile{stored->api_url.value_or(std::string(default_api_url())), stored->user_id};
    auto store = open_profile_at_start(app.data_dir(), signed_in, default_api_url());
    if (!store) return std::unexpected(store.error());

    // Day zone.
    load_day_zone(*store, *app.services().clock);
    // Sync switch: with a stored sign-in, sync on for the profile's address; a failure is logged.
    // Only in that account's own file: the guest profile never syncs.
    if (signed_in) {
        std::error_code ec;
        auto open_file = open_db_file(*store);
        if (open_file && std::filesystem::equivalent(*open_file, profile_db_path(app.data_dir(), signed_in), ec) && !ec)
            if (auto ok = ensure_sync_on(*store); !ok)
                std::fprintf(stderr, "не удалось включить обмен: %s\n", ok.error().c_str());
    }
    {
        // Adoption of local rows; a failure is reported and the start goes on.
        auto device = storage::ensure_device_id(*store);
        const std::string device_id = device ? *device : std::string();
        if (auto adopted = storage::adopt_local_rows(*store, device_id); !adopted)
            std::fprintf(stderr, "не удалось принять прежние строки: %s\n", adopted.error().text().c_str());
    }
    // Experience backfill: every day with data counted once per profile database.
    if (auto ok = stats::run_xp_v2_backfill(*store, app.services().clock->now_utc()); !ok)
        std::fprintf(stderr, "не удалось пересчитать историю: %s\n", ok.error().c_str());

    AppState state;
    state.english = load_language(*store, *app.services().locale, first_start);
    state.fixed_guest = app.services().fixed_guest;

    // Durations, the timer's Machine and its custom segment.
    state.machine = machine_from_settings(*store);

    // Built-in and starter rules, then the enforcement configuration; any failure ends the set-up.
    const core::UtcTime now = app.services().clock->now_utc();
    if (auto ok = storage::seed_builtin_rules(*store, now); !ok) return std::unexpected(ok.error().text());
    if (auto ok = storage::seed_starter_rules(*store, now); !ok) return std::unexpected(ok.error().text());
    state.store = std::move(*store);
    if (auto ok = reload_enforcement(state, now); !ok) return std::unexpected(ok.error());

    // Detox state: the phone's running detox as this device last stored it.
    state.detox = load_detox_state(*state.store);

    app.set_english(state.english);
    app.manage_state(std::make_unique<SharedState>(std::move(state)));
    // Chain hold and the restored open-ended segment, under the lock.
    bool focus_running = false;
    {
        auto s = lock_state(*app.state());
        restore_timer_at_setup(*s, app.services().clock->now_utc());
        const core::TimerSnapshot snap = core::build_timer_snapshot(s->machine);
        focus_running = snap.active && snap.kind == core::SegmentKind::focus;
    }

    // Sign-in state (Auth): the service's client and the stored sign-in, if any.
    {
        const TestTrust* trust = app.services().test_trust;
        auto auth = std::make_unique<Auth>(app.services().secrets, trust ? trust->ca_pem : std::string());
        load_session(*auth, app.data_dir());
        app.manage_auth(std::move(auth));
    }
    app.set_auth_managed(true);

    // A focus taken over from the last run may bring the overlay: its page is loaded now, as at a
    // focus start, so the first show is not a blank window.
    if (focus_running) prepare_overlay(app);
    const bool english = app.english();
    if (auto ok = build_tray(app, english); !ok) return ok;
    apply_shell_language(app, english);
    // Only main shows, with its title in the language.
    show_start_windows(app);

    // Watcher thread, then the workers: sync, shared focus, update.
    if (platform::Foreground* foreground = app.services().foreground)
        if (auto ok = start_watcher(app, *foreground); !ok) return ok;
    start_sync_worker(app);
    if (app.services().run_shared_focus) start_shared_focus(app);
    start_update_worker(app);
    return {};
}

void show_main_window(App& app) { mini_open(app); }

}  // namespace orvane::app
