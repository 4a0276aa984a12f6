#include "app/ground/profiles.hpp"

#include <algorithm>
#include <cstdio>

#include "app/enforcement/enforcement_config.hpp"
#include "app/i18n/messages.hpp"
#include "app/settings/settings_read.hpp"
#include "app/settings/settings_write.hpp"
#include "app/ground/log_line.hpp"
#include "app/sync/sync_switch.hpp"
#include "app/timer/timer.hpp"
#include "core/pomodoro_json.hpp"
#include "storage/rules_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {

std::string revision_text(core::UtcTime now) {
    std::string whole = core::format_rfc3339(core::UtcTime{now.secs, 0});
    if (!whole.empty() && whole.back() == 'Z') whole.pop_back();
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09uZ", static_cast<unsigned>(now.nanos));
    return whole + frac;
}

std::expected<std::optional<core::TimerProfile>, std::string> read_profile_choice(storage::Store& store) {
    auto v = storage::get_setting(store, kProfileChoiceKey);
    if (!v) return std::unexpected(v.error().text());
    if (!*v || **v == "null") return std::optional<core::TimerProfile>{};
    auto p = core::read_timer_profile(**v);
    if (!p) return std::unexpected(p.error());
    return std::optional<core::TimerProfile>(std::move(*p));
}

ProfileStatus clear_stored_profile_choice(storage::Store& store) {
    auto v = storage::get_setting(store, kProfileChoiceKey);
    if (v && *v && **v == "null") return {};
    if (auto ok = storage::set_setting(store, kProfileChoiceKey, "null"); !ok) return std::unexpected(ok.error().text());
    return {};
}

ProfileStatus clear_profile_choice(AppState& state) {
    if (auto ok = clear_stored_profile_choice(*state.store); !ok) return ok;
    core::machine_clear_profiles(state.machine);
    return {};
}

std::expected<std::vector<core::TimerProfile>, std::string> list_saved_profiles(storage::Store& store) {
    auto all = load_all_settings(store);
    if (!all) return std::unexpected(all.error());
    std::vector<core::TimerProfile> out;
    for (const auto& [key, value] : *all) {
        if (!key.starts_with(kProfileKeyPrefix) || key == kProfileChoiceKey) continue;
        if (key == kProfileKeyPrefix) continue;
        // One bad entry is left out, not the whole list.
        auto p = core::read_timer_profile(value);
        std::optional<std::string> fault;
        if (!p) fault = p.error();
        else if (auto bad = core::validate_timer_profile(*p)) fault = *bad;
        else if (key.substr(kProfileKeyPrefix.size()) != p->id) fault = "profile identity mismatch";
        if (fault) {
            std::fprintf(stderr, "timer profile %s left out: %s\n", key.c_str(), fault->c_str());
            continue;
        }
        if (!p->deleted) out.push_back(std::move(*p));
    }
    std::sort(out.begin(), out.end(), [](const core::TimerProfile& a, const core::TimerProfile& b) {
        if (a.position != b.position) return a.position < b.position;
        if (a.name != b.name) return a.name < b.name;
        return a.id < b.id;
    });
    return out;
}

std::expected<core::TimerProfile, std::string> load_current_mode_profile(AppState& state) {
    storage::Store& store = *state.store;
    auto all = load_all_settings(store);
    if (!all) return std::unexpected(all.error());
    auto focus = storage::list_focus_rules(store);
    if (!focus) return std::unexpected(focus.error().text());
    auto brk = storage::list_break_rules(store);
    if (!brk) return std::unexpected(brk.error().text());
    core::WindowsProfileAccess w;
    w.grace_secs = 2;
    if (auto it = all->find("grace_secs"); it != all->end())
        if (auto n = parse_setting_u32(it->second)) w.grace_secs = *n;
    auto policy = all->find("unknown_url_policy");
    w.unknown_url_policy = policy != all->end() && policy->second == "block" ? core::UnknownUrlPolicy::block
                                                                              : core::UnknownUrlPolicy::skip;
    for (const auto& r : *focus) (r.kind == "site" ? w.focus_sites : w.focus_apps).push_back(r.pattern);
    for (const auto& r : *brk) (r.kind == "site" ? w.break_sites : w.break_apps).push_back(r.pattern);
    auto durations = load_durations(store);
    if (!durations) return std::unexpected(durations.error());
    core::TimerProfile p;
    p.id = "custom";
    p.name = message_in(state.english, "Свои настройки");
    p.revision = "";
    p.position = 0;
    p.deleted = false;
    p.durations = *durations;
    auto af = all->find("workspace_current_autostart_focus");
    p.autostart_focus = af != all->end() && af->second == "on";
    p.autostart_break = autostart_break_on(store);
    p.custom_segment = load_custom_segment(store);
    p.windows = std::move(w);
    return p;
}

ProfileStatus save_current_mode_profile(AppState& state, const core::TimerProfile& profile) {
    if (profile.id != kCurrentModeId) return {};
    if (auto ok = validate_durations(state.english, *state.store, profile.durations); !ok) return ok;
    std::string segment;
    core::write_custom_segment(segment, profile.custom_segment);
    const std::pair<std::string_view, std::string_view> writes[] = {
        {"autostart_break", profile.autostart_break ? "on" : "off"},
        {"workspace_current_autostart_focus", profile.autostart_focus ? "on" : "off"},
        {"custom_segment", segment},
    };
    for (const auto& [key, value] : writes)
        if (auto ok = storage::set_setting(*state.store, key, value); !ok) return std::unexpected(ok.error().text());
    return {};
}

ProfileStatus adopt_timer_profile(AppState& state, const core::TimerProfile& profile, core::UtcTime now) {
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    if (auto bad = core::validate_timer_profile(profile)) return std::unexpected(message_in(state.english, *bad));
    storage::Store& store = *state.store;
    auto tx = storage::Transaction::begin(store);
    if (!tx) return std::unexpected(tx.error().text());
    const core::Machine copy = state.machine;
    auto step = [&]() -> ProfileStatus {
        if (auto ok = save_current_mode_profile(state, profile); !ok) return ok;
        std::string chosen;
        core::write_timer_profile(chosen, profile);
        if (auto ok = storage::set_setting(store, kProfileChoiceKey, chosen); !ok)
            return std::unexpected(ok.error().text());
        if (auto ok = core::machine_select_profile(state.machine, profile); !ok) return std::unexpected(ok.error());
        if (auto ok = persist_machine(state); !ok) return ok;
        if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error().text());
        return {};
    };
    if (auto ok = step(); !ok) {
        state.machine = copy;
        return ok;
    }
    // Committed: a failed reload is answered, and the choice and the Machine keep the profile.
    if (auto ok = reload_enforcement(state, now); !ok) return ok;
    wake_sync();
    return {};
}

void refresh_machine_settings(AppState& state, core::UtcTime now) {
    if (!state.store) return;
    const std::optional<core::TimerProfile> before = state.machine.timer_profile;
    if (!state.machine.companion) {
        auto v = storage::get_setting(*state.store, kProfileChoiceKey);
        if (!v) log_line("timer profile: ", v.error().text());
        else if (*v && **v == "null") core::machine_clear_profiles(state.machine);
        else if (*v) {
            auto p = core::read_timer_profile(**v);
            if (!p) log_line("timer profile: ", p.error());
            else if (auto ok = core::machine_select_profile(state.machine, *p); !ok)
                log_line("timer profile: ", ok.error());
        }
    }
    if (!state.machine.timer_profile && !state.machine.companion) {
        if (auto d = load_durations(*state.store)) state.machine.durations = *d;
        state.machine.autostart_break = autostart_break_on(*state.store);
        core::machine_set_custom_segment(state.machine, load_custom_segment(*state.store));
    }
    if (state.machine.timer_profile != before)
        if (auto ok = reload_enforcement(state, now); !ok) log_line("profile rules: ", ok.error());
    persist_machine_or_log(state);
}

}  // namespace orvane::app
