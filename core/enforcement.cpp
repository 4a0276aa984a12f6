#include "core/enforcement.hpp"

#include <utility>

namespace orvane::core {

namespace {

using Actions = std::vector<EnforcementAction>;

// Forget the followed target; take the overlay down if it was up.
Actions reset(EnforcementState& state) {
    state.target.reset();
    if (!state.overlay_shown) return {};
    state.overlay_shown = false;
    return {hide_action()};
}

bool recorded_recently(const EnforcementState& state, const std::string& key, UtcTime now) {
    auto it = state.recorded.find(key);
    return it != state.recorded.end() && duration_between(it->second, now) < Duration::from_secs(kRecordEverySecs);
}

void remember_record(EnforcementState& state, const std::string& key, UtcTime now) {
    std::erase_if(state.recorded, [&](const auto& entry) {
        return duration_between(entry.second, now) >= Duration::from_secs(kRecordEverySecs);
    });
    state.recorded[key] = now;
}

// What this tick judges; none means the tick resets.
std::optional<ActivityTarget> choose_target(const EnforcementState& state, const ActivitySample& sample,
                                            bool use_break) {
    if (!use_break || sample.url_host || !sample.address_unread) {
        if (sample.url_host) return ActivityTarget{TargetKind::site, *sample.url_host};
        // Under "skip" a browser whose address could not be read is not judged at all.
        if (sample.address_unread && !state.block_unknown) return std::nullopt;
    }
    if (sample.exe_path) return ActivityTarget{TargetKind::app, *sample.exe_path};
    return std::nullopt;
}

Actions follow_confirmed(EnforcementState& state, UtcTime now, const ActivityTarget& target, bool busy) {
    Actions actions;
    const bool was_confirmed = state.confirmed;
    state.confirmed = true;
    state.busy = busy;
    if (busy) {
        // A full-screen user gets one sound when the grace ends instead of the overlay.
        if (!was_confirmed) actions.push_back(sound_action());
    } else if (!state.overlay_shown) {
        state.overlay_shown = true;
        actions.push_back(show_action(target_display_name(target)));
    }
    if (recorded_recently(state, target.text, now)) return actions;
    remember_record(state, target.text, now);
    actions.push_back(record_action(target));
    return actions;
}

}  // namespace

EnforcementAction warn_action(std::string name, uint32_t seconds) {
    return {EnforcementActionKind::warn, std::move(name), seconds, std::nullopt};
}
EnforcementAction show_action(std::string name) { return {EnforcementActionKind::show, std::move(name), 0, std::nullopt}; }
EnforcementAction hide_action() { return {EnforcementActionKind::hide, {}, 0, std::nullopt}; }
EnforcementAction sound_action() { return {EnforcementActionKind::sound, {}, 0, std::nullopt}; }
EnforcementAction record_action(ActivityTarget target) {
    return {EnforcementActionKind::record, {}, 0, std::move(target)};
}

std::string_view enforcement_action_name(EnforcementActionKind kind) {
    switch (kind) {
        case EnforcementActionKind::warn: return "warn";
        case EnforcementActionKind::show: return "show";
        case EnforcementActionKind::hide: return "hide";
        case EnforcementActionKind::sound: return "sound";
        case EnforcementActionKind::record: return "record";
    }
    return "hide";
}

EnforcementState new_enforcement_state(uint32_t grace_secs, bool block_unknown) {
    EnforcementState state;
    state.grace_secs = grace_secs;
    state.block_unknown = block_unknown;
    return state;
}

std::vector<EnforcementAction> enforcement_round(EnforcementState& state, UtcTime now, bool active,
                                                 const ActivitySample& sample, const RuleSet& rules, bool use_break) {
    if (!active) return reset(state);

    // The overlay itself (or another window of ours, or no window) has the focus.
    if (state.overlay_shown && (!sample.exe_path || is_own_process(*sample.exe_path))) {
        if (!state.target) return {};
        if (match_target(rules, *state.target, now, use_break)) return reset(state);
        return {};
    }

    std::optional<ActivityTarget> target = choose_target(state, sample, use_break);
    if (!target || match_target(rules, *target, now, use_break)) return reset(state);

    if (state.target == target) {
        if (!state.confirmed && whole_secs_between(state.first_seen, now) < static_cast<int64_t>(state.grace_secs))
            return {};
        return follow_confirmed(state, now, *target, sample.busy);
    }

    Actions actions;
    if (state.overlay_shown) {
        state.overlay_shown = false;
        actions.push_back(hide_action());
    }
    actions.push_back(warn_action(target_display_name(*target), state.grace_secs));
    state.target = std::move(target);
    state.first_seen = now;
    state.confirmed = false;
    state.busy = false;
    return actions;
}

void clear_enforcement_targets(EnforcementState& state) { state.recorded.clear(); }

std::optional<EnforcementState> active_enforcement_state(const EnforcementState& state) {
    if (state.overlay_shown && state.target) return state;
    return std::nullopt;
}

}  // namespace orvane::core
