// run_setup, in its fixed order. Steps whose module is not built yet are named at their place,
// so each module adds its own there.
#include "app/setup.hpp"

#include <cstdio>
#include <filesystem>

#include "app/cmd/mini.hpp"
#include "app/day.hpp"
#include "app/settings_read.hpp"
#include "app/timer.hpp"
#include "app/tray.hpp"
#include "app/watcher.hpp"
#include "storage/rules_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kGuestDb = "guest.db";

// The profile database. For now always the guest profile; the stored sign-in, the legacy file
// and the per-account choice come with the profile module. `api_url` keeps a stored address
// and is written only when it changes.
std::expected<storage::Store, std::string> open_profile(App& app) {
    auto store = storage::open_store(app.data_dir() / kGuestDb);
    if (!store) return std::unexpected(store.error().text());
    auto stored = storage::get_setting(*store, "api_url");
    if (!stored) return std::unexpected(stored.error().text());
    if (!*stored || (*stored)->empty())
        if (auto ok = storage::set_setting(*store, "api_url", default_api_url()); !ok)
            return std::unexpected(ok.error().text());
    return std::move(*store);
}

// Enforcement settings cached in the state: `grace_secs` as a number (2 when missing or not
// one) and `unknown_url_policy` blocking only when exactly "block".
void read_enforcement_settings(storage::Store& store, AppState& state) {
    auto all = load_all_settings(store);
    const SettingsMap empty;
    const SettingsMap& settings = all ? *all : empty;
    state.grace_secs = 2;
    if (auto it = settings.find("grace_secs"); it != settings.end())
        if (auto n = parse_setting_u32(it->second)) state.grace_secs = *n;
    auto policy = settings.find("unknown_url_policy");
    state.block_unknown_urls = policy != settings.end() && policy->second == "block";
}

// Windows: every configured one, in table order; then overlay and mini hidden once more.
std::expected<void, std::string> create_windows(App& app) {
    platform::WindowHost* windows = app.services().windows;
    if (windows == nullptr) return {};
    for (const platform::WindowSettings& w : app.context().config.windows)
        if (auto made = windows->create(w); !made) return std::unexpected(made.error());
    for (std::string_view label : {"overlay", "mini"})
        if (windows->exists(label)) windows->hide(label);
    return {};
}

}  // namespace

std::expected<void, std::string> run_setup(App& app) {
    // Autostart migration and the launcher entry: with the desktop integration.

    // Data folder.
    std::error_code ec;
    std::filesystem::create_directories(app.data_dir(), ec);
    if (ec) return std::unexpected("не удалось подготовить каталог данных: " + ec.message());

    // First start: guest.db does not exist yet, before any database is opened.
    const bool first_start = !std::filesystem::exists(app.data_dir() / kGuestDb);

    // The profile database (its device id is made by open_store).
    auto store = open_profile(app);
    if (!store) return std::unexpected(store.error());

    // Day zone.
    load_day_zone(*store, *app.services().clock);
    // Sync switch, adoption of local rows, experience backfill: with their modules.

    AppState state;
    state.english = load_language(*store, *app.services().locale, first_start);

    // Durations, the timer's Machine and its custom segment.
    state.machine = machine_from_settings(*store);
    read_enforcement_settings(*store, state);

    // Built-in and starter rules, then the rule sets; any failure ends the set-up.
    const core::UtcTime now = app.services().clock->now_utc();
    if (auto ok = storage::seed_builtin_rules(*store, now); !ok) return std::unexpected(ok.error().text());
    if (auto ok = storage::seed_starter_rules(*store, now); !ok) return std::unexpected(ok.error().text());
    auto rules = storage::load_rule_sets(*store);
    if (!rules) return std::unexpected(rules.error().text());
    state.rules = std::move(*rules);

    // Detox state: with its module.

    state.store = std::move(*store);
    app.set_english(state.english);
    app.manage_state(std::make_unique<SharedState>(std::move(state)));
    // Chain hold and the restored open-ended segment, under the lock.
    restore_timer_at_setup(*lock_state(*app.state()), app.services().clock->now_utc());

    // Sign-in state (Auth): with the account module.

    if (auto ok = create_windows(app); !ok) return ok;
    const bool english = app.english();
    if (auto ok = build_tray(app, english); !ok) return ok;
    apply_shell_language(app, english);

    if (platform::Foreground* foreground = app.services().foreground)
        if (auto ok = start_watcher(app, *foreground); !ok) return ok;
    // Sync / shared-focus / update workers: with their modules.
    return {};
}

void show_main_window(App& app) { mini_open(app); }

}  // namespace orvane::app
