#include "app/ground/profiles.hpp"

#include <algorithm>
#include <cstdio>

#include "app/i18n/messages.hpp"
#include "app/settings/settings_read.hpp"
#include "app/settings/settings_write.hpp"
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

}  // namespace orvane::app
