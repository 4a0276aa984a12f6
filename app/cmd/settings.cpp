#include "app/cmd/settings.hpp"

#include "app/account/auth.hpp"
#include "app/enforcement/enforcement_config.hpp"
#include "app/ground/app.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/sync_signal.hpp"
#include "app/settings/settings_read.hpp"
#include "app/settings/settings_write.hpp"
#include "app/timer/timer.hpp"
#include "app/windows/titles.hpp"
#include "core/pomodoro_json.hpp"
#include "core/text.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::cmd {

namespace {

// The sign-in's lock is taken under the state's, the order every caller keeps.
bool signed_in(App& app) { return app.auth() != nullptr && is_signed_in(*app.auth()); }

Json durations_value(const core::Durations& d) {
    return Json{{"focus_secs", d.focus_secs},
                {"break_short_secs", d.break_short_secs},
                {"break_long_secs", d.break_long_secs},
                {"long_break_every", d.long_break_every}};
}

std::string trim_slashes(std::string_view v) {
    v = core::trim_white_space(v);
    while (v.ends_with('/')) v.remove_suffix(1);
    return std::string(v);
}

}  // namespace

// Every stored setting, keys in byte order; every page reads its language from it first.
BodyResult settings_get_all(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    if (!state->store) return std::unexpected(internal_error_text(app.english()));
    auto all = load_all_settings(*state->store);
    if (!all) return std::unexpected(translate_message(app.english(), all.error()));
    return write_settings_map(*all);
}

namespace {

// One key; the key's write and the clearing of the profile choice commit together, and the
// Machine follows only after the commit.
// The language is stored and taken under the lock; the shell and the pages follow after it.
BodyResult set_language(App& app, const std::string& value) {
    bool english = false;
    {
        StateGuard state = lock_state(*app.state());
        if (!state->store) return std::unexpected(internal_error_text(state->english));
        if (auto ok = validate_and_store_setting(state->english, *state->store, "language", value); !ok)
            return std::unexpected(ok.error());
        english = core::language_from_code(value) == core::Language::English;
        state->english = english;
        app.set_english(english);
    }
    apply_shell_language(app, english);
    app.events().emit_all("language", Json(english ? "en" : "ru"));
    return Json(nullptr);
}

BodyResult settings_set(App& app, const Args& args) {
    const std::string& key = args.text("key");
    const std::string& value = args.text("value");
    if (key == "language") return set_language(app, value);
    StateGuard state = lock_state(*app.state());
    if (!state->store) return std::unexpected(internal_error_text(state->english));
    const bool en = state->english;
    storage::Store& store = *state->store;
    if (key == "api_url" && signed_in(app)) {
        auto current = storage::get_setting(store, "api_url");
        if (!current) return std::unexpected(translate_message(en, current.error().text()));
        const std::string now_url = trim_slashes(current->value_or(std::string(default_api_url())));
        if (trim_slashes(value) != now_url)
            return std::unexpected(message_in(en, "Чтобы сменить сервер, сначала выйдите из аккаунта"));
    }
    const bool touches_plan = key == "autostart_break" || key == "custom_segment";
    auto sp = storage::Savepoint::begin(store, "settings_set");
    if (!sp) return std::unexpected(translate_message(en, sp.error().text()));
    if (auto ok = validate_and_store_setting(en, store, key, value); !ok) return std::unexpected(ok.error());
    if (touches_plan)
        if (auto ok = clear_stored_profile_choice(store); !ok) return std::unexpected(translate_message(en, ok.error()));
    if (auto ok = sp->release(); !ok) return std::unexpected(translate_message(en, ok.error().text()));
    if (!touches_plan) return Json(nullptr);
    core::machine_clear_profiles(state->machine);
    if (key == "autostart_break") {
        state->machine.autostart_break = core::trim_white_space(value) == "on";
        persist_machine_or_log(*state);
        return Json(nullptr);
    }
    core::machine_set_custom_segment(state->machine, load_custom_segment(store));
    persist_machine_or_log(*state);
    app.events().emit_all("timer:snapshot", timer_snapshot_value(core::build_timer_snapshot(state->machine)));
    return Json(nullptr);
}

// The applied profile's durations, else the global ones.
BodyResult settings_durations_get(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    if (state->machine.timer_profile) return durations_value(state->machine.timer_profile->durations);
    if (!state->store) return std::unexpected(internal_error_text(state->english));
    auto d = load_durations(*state->store);
    if (!d) return std::unexpected(translate_message(state->english, d.error()));
    return durations_value(*d);
}

// The keys and the clearing of the choice in one savepoint; then the Machine, then the event
// after the lock.
BodyResult store_durations(App& app, core::Durations& d, uint32_t every) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    if (every < 1 || every > 12)
        return std::unexpected(core::fill_placeholders(
            message_in(en, "отрезков до длинного отдыха: допустимо от {min} до {max}"), {{"min", "1"}, {"max", "12"}}));
    d.long_break_every = static_cast<uint8_t>(every);
    storage::Store& store = *state->store;
    auto sp = storage::Savepoint::begin(store, "durations_set");
    if (!sp) return std::unexpected(translate_message(en, sp.error().text()));
    if (auto ok = validate_durations(en, store, d); !ok) return std::unexpected(ok.error());
    if (auto ok = clear_stored_profile_choice(store); !ok) return std::unexpected(translate_message(en, ok.error()));
    if (auto ok = sp->release(); !ok) return std::unexpected(translate_message(en, ok.error().text()));
    core::machine_clear_profiles(state->machine);
    state->machine.durations = d;
    persist_machine_or_log(*state);
    return Json(nullptr);
}

BodyResult settings_durations_set(App& app, const Args& args) {
    const Json& in = args.value("durations");
    core::Durations d;
    d.focus_secs = in.at("focus_secs").get<uint32_t>();
    d.break_short_secs = in.at("break_short_secs").get<uint32_t>();
    d.break_long_secs = in.at("break_long_secs").get<uint32_t>();
    const uint32_t every = in.at("long_break_every").get<uint32_t>();
    auto answer = store_durations(app, d, every);
    if (answer) app.events().emit_all("timer:durations", durations_value(d));
    return answer;
}

BodyResult settings_enforcement_get(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    if (!state->store) return std::unexpected(internal_error_text(state->english));
    auto all = load_all_settings(*state->store);
    if (!all) return std::unexpected(translate_message(state->english, all.error()));
    uint32_t grace = 2;
    if (auto it = all->find("grace_secs"); it != all->end()) grace = parse_setting_u32(it->second).value_or(2);
    auto policy = all->find("unknown_url_policy");
    return Json{{"grace_secs", grace},
                {"unknown_url_policy", policy != all->end() ? policy->second : std::string("skip")},
                {"autostart", autostart_entry(app).exists()},
                {"debounce_secs", int64_t{60}}};
}

// The keys and the entry change together: the entry is written after the keys and before the
// commit, rolled back with them when it fails, and put back when the commit fails.
BodyResult settings_enforcement_set(App& app, const Args& args) {
    const uint32_t grace = args.u32("graceSecs");
    const std::string& policy = args.text("unknownUrlPolicy");
    const bool autostart = args.flag("autostart");
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    if (auto ok = check_grace_secs(en, grace); !ok) return std::unexpected(ok.error());
    storage::Store& store = *state->store;
    auto all = load_all_settings(store);
    if (!all) return std::unexpected(translate_message(en, all.error()));
    uint32_t old_grace = 2;
    if (auto it = all->find("grace_secs"); it != all->end()) old_grace = parse_setting_u32(it->second).value_or(2);
    auto old_policy = all->find("unknown_url_policy");
    const bool old_block = old_policy != all->end() && old_policy->second == "block";
    const bool changed = old_grace != grace || old_block != (policy == "block");

    const platform::AutostartEntry entry = autostart_entry(app);
    const bool had_entry = entry.exists();
    auto sp = storage::Savepoint::begin(store, "enforcement_set");
    if (!sp) return std::unexpected(translate_message(en, sp.error().text()));
    if (auto ok = storage::set_setting(store, "grace_secs", std::to_string(grace)); !ok)
        return std::unexpected(translate_message(en, ok.error().text()));
    if (auto ok = storage::set_setting(store, "unknown_url_policy", policy); !ok)
        return std::unexpected(translate_message(en, ok.error().text()));
    if (had_entry != autostart)
        if (auto ok = set_start_with_windows(en, entry, autostart); !ok) return std::unexpected(ok.error());
    if (auto ok = sp->release(); !ok) {
        if (had_entry != autostart) (void)set_start_with_windows(en, entry, had_entry);
        return std::unexpected(translate_message(en, ok.error().text()));
    }
    if (changed)
        if (auto ok = refresh_current_mode_choice(*state, app.services().clock->now_utc()); !ok)
            return std::unexpected(translate_message(en, ok.error()));
    if (auto ok = reload_enforcement(*state, app.services().clock->now_utc()); !ok) return std::unexpected(ok.error());
    return Json(nullptr);
}

}  // namespace

platform::AutostartEntry autostart_entry(App& app) {
    return platform::AutostartEntry(platform::AutostartEntry::default_dir(), app.context().config.identifier,
                                    app.services().autostart_faults);
}

std::expected<void, std::string> refresh_current_mode_choice(AppState& state, core::UtcTime now) {
    auto choice = read_profile_choice(*state.store);
    if (!choice) return std::unexpected(choice.error());
    if (!*choice || (*choice)->id != kCurrentModeId || (*choice)->deleted) return clear_profile_choice(state);
    auto built_in = load_current_mode_profile(state);
    if (!built_in) return std::unexpected(built_in.error());
    core::TimerProfile profile = std::move(**choice);
    profile.windows = built_in->windows;
    profile.revision = revision_text(now);
    const core::Machine copy = state.machine;
    core::machine_refresh_profile(state.machine, profile);
    std::string text;
    core::write_timer_profile(text, profile);
    auto fail = [&](std::string error) -> std::expected<void, std::string> {
        state.machine = copy;
        return std::unexpected(std::move(error));
    };
    auto tx = storage::Transaction::begin(*state.store);
    if (!tx) return fail(tx.error().text());
    if (auto ok = storage::set_setting(*state.store, kProfileChoiceKey, text); !ok) return fail(ok.error().text());
    const std::string saved_key = std::string(kProfileKeyPrefix) + std::string(kCurrentModeId);
    if (auto ok = storage::set_setting(*state.store, saved_key, text); !ok) return fail(ok.error().text());
    if (auto ok = persist_machine(state); !ok) return fail(ok.error());
    if (auto ok = tx->commit(); !ok) return fail(ok.error().text());
    wake_sync();
    return {};
}

void register_settings_commands(Dispatcher& d) {
    d.register_body("settings_get_all", &settings_get_all);
    d.register_body("settings_set", &settings_set);
    d.register_body("settings_durations_get", &settings_durations_get);
    d.register_body("settings_durations_set", &settings_durations_set);
    d.register_body("settings_enforcement_get", &settings_enforcement_get);
    d.register_body("settings_enforcement_set", &settings_enforcement_set);
}

}  // namespace orvane::app::cmd
