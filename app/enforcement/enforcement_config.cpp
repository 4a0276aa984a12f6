#include "app/enforcement/enforcement_config.hpp"

#include "app/dispatch/dispatch.hpp"
#include "app/i18n/translate.hpp"
#include "app/settings/settings_read.hpp"
#include "storage/rules_repo.hpp"

namespace orvane::app {

const core::WindowsProfileAccess* profile_access_in_force(const AppState& state) {
    const auto& profile = state.machine.timer_profile;
    if (!profile || !profile->windows) return nullptr;
    return &*profile->windows;
}

uint32_t grace_from_setting(const std::optional<std::string>& value) {
    if (!value) return 2;
    return parse_setting_u32(*value).value_or(2);
}

std::expected<void, std::string> rebuild_enforcement(AppState& state, const core::WindowsProfileAccess* profile,
                                                     core::UtcTime now) {
    if (!state.store) return std::unexpected(internal_error_text(state.english));
    // The rules are read even when a profile replaces them, so a broken table shows either way.
    auto table = storage::load_rule_sets(*state.store);
    if (!table) return std::unexpected(translate_message(state.english, table.error().text()));

    core::RuleSet fresh;
    uint32_t grace = 2;
    bool block = false;
    if (profile == nullptr) {
        auto settings = load_all_settings(*state.store);
        if (!settings) return std::unexpected(translate_message(state.english, settings.error()));
        auto grace_it = settings->find("grace_secs");
        grace = grace_from_setting(grace_it == settings->end() ? std::nullopt : std::optional(grace_it->second));
        auto policy = settings->find("unknown_url_policy");
        block = policy != settings->end() && policy->second == "block";
        fresh = std::move(*table);
    } else {
        fresh = core::compile_rules(profile->focus_sites, profile->focus_apps);
        core::install_rules(fresh, profile->break_sites, profile->break_apps);
        grace = profile->grace_secs;
        block = profile->unknown_url_policy == core::UnknownUrlPolicy::block;
    }
    state.enforcement.grace_secs = grace;
    state.enforcement.block_unknown = block;
    core::merge_active_passes(fresh, state.rules, now);
    state.rules = std::move(fresh);
    return {};
}

std::expected<void, std::string> reload_enforcement(AppState& state, core::UtcTime now) {
    return rebuild_enforcement(state, profile_access_in_force(state), now);
}

}  // namespace orvane::app
