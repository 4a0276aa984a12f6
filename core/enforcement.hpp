// The once-a-second decision on the foreground activity: which not-allowed target is followed,
// whether its grace period is over, when the overlay goes up or down and when a violation is
// recorded. Pure: the watcher passes the time and the sample and carries out the actions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/activity.hpp"
#include "core/rules.hpp"
#include "core/time.hpp"

namespace orvane::core {

// A violation is recorded at most this often per target text.
inline constexpr int64_t kRecordEverySecs = 60;

struct EnforcementState {
    std::optional<ActivityTarget> target;  // the not-allowed target being followed
    UtcTime first_seen;                    // when it was first seen or its grace restarted
    bool confirmed = false;                // its grace period is over
    bool busy = false;                     // full screen at the last tick after the grace
    std::map<std::string, UtcTime> recorded;  // target text -> last record
    uint32_t grace_secs = 0;
    bool block_unknown = false;            // judge unreadable browser addresses as the browser
    bool overlay_shown = false;
};

enum class EnforcementActionKind { warn, show, hide, sound, record };

struct EnforcementAction {
    EnforcementActionKind kind = EnforcementActionKind::hide;
    std::string name;                      // warn, show: the target's display name
    uint32_t seconds = 0;                  // warn: the grace period
    std::optional<ActivityTarget> target;  // record
    bool operator==(const EnforcementAction&) const = default;
};

EnforcementAction warn_action(std::string name, uint32_t seconds);
EnforcementAction show_action(std::string name);
EnforcementAction hide_action();
EnforcementAction sound_action();
EnforcementAction record_action(ActivityTarget target);

// The names the watcher's trace lines use.
std::string_view enforcement_action_name(EnforcementActionKind kind);

EnforcementState new_enforcement_state(uint32_t grace_secs, bool block_unknown);

// The actions of one tick, in the order to carry them out.
std::vector<EnforcementAction> enforcement_round(EnforcementState& state, UtcTime now, bool active,
                                                 const ActivitySample& sample, const RuleSet& rules, bool use_break);

// Forgets every record time, so the next confirmed tick records at once.
void clear_enforcement_targets(EnforcementState& state);

// The state while the overlay is up for a followed target, else none.
std::optional<EnforcementState> active_enforcement_state(const EnforcementState& state);

}  // namespace orvane::core
