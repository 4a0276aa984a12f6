// Breathing practices: the five built-in techniques and the pure rules a live practice follows
// (phase plan, allowed lengths, the offer in a break, the spoken timeline, experience, and the
// press-and-hold that ends a practice early).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/i18n.hpp"

namespace orvane::core {

enum class BreathPhase : uint8_t { settle, inhale, top_up, hold_in, exhale, hold_out, guide, return_ };
// "settle", ..., "return".
std::string_view breath_phase_name(BreathPhase phase);

struct BreathGuidance {
    std::string_view ru;
    std::string_view en;
    uint64_t from_cycle = 0;
};

struct BreathingTechnique {
    bool scan = false;  // a body scan led by guidance lines alone
    uint32_t inhale_ms = 0, top_up_ms = 0, hold_in_ms = 0, exhale_ms = 0, hold_out_ms = 0;
    std::string_view code;
    std::string_view title, title_en;
    std::string_view intro, intro_en;
    std::span<const BreathGuidance> guidance;
    std::span<const uint32_t> break_minutes;  // ascending
    std::span<const uint32_t> solo_minutes;   // ascending
};

struct TimelineStep {
    BreathPhase kind = BreathPhase::settle;
    uint32_t start_ms = 0;
    uint32_t dur_ms = 0;
    std::optional<std::string> text;
    std::optional<std::string> speak;  // said aloud: the text, unless the previous step said it
    bool operator==(const TimelineStep&) const = default;
};
// Keys kind, start_ms, dur_ms, text, speak; absent texts are null.
nlohmann::ordered_json timeline_step_json(const TimelineStep& step);

struct BreakOffer {
    std::string_view code;
    uint32_t secs = 0;
    bool operator==(const BreakOffer&) const = default;
};

struct HoldTracker {
    std::optional<uint64_t> holding_since;
    std::optional<uint64_t> last_seen;
};

struct HoldResult {
    bool done = false;
    uint64_t done_at = 0;
    bool operator==(const HoldResult&) const = default;
};

// box, coherent, sigh, 478, body_scan: the order offers rotate in.
std::span<const BreathingTechnique> breathing_techniques();
std::optional<BreathingTechnique> find_breathing_technique(std::string_view code);

std::vector<std::pair<BreathPhase, uint32_t>> breathing_phase_plan(const BreathingTechnique& t);
std::string technique_pattern_label(const BreathingTechnique& t, Language lang);
// A whole number of minutes in the solo list / the break list.
bool technique_allows_minutes(const BreathingTechnique& t, uint32_t secs);
bool plan_allows_minutes(const BreathingTechnique& t, uint32_t secs);
// Break lengths, in seconds, that leave 30 s of the break to spare.
std::vector<uint32_t> technique_minutes(const BreathingTechnique& t, uint32_t secs_left);
std::string technique_default(std::optional<std::string_view> preferred, std::string_view fallback);
std::optional<BreakOffer> offer_break_practice(uint32_t secs_left, std::optional<std::string_view> preferred,
                                               std::optional<std::string_view> last_used);
std::vector<TimelineStep> guidance_lines(const BreathingTechnique& t, uint32_t planned_secs, Language lang);

// XP of a finished practice on its own (50 a day) and in a break (30 a day).
int64_t meditation_xp(uint32_t secs, int64_t earned_today);
int64_t short_meditation_xp(uint32_t secs, int64_t earned_today);

inline constexpr uint64_t kHoldConfirmMs = 10'000;
HoldResult hold_to_confirm(HoldTracker& tracker, bool held, uint64_t now_ms);

}  // namespace orvane::core
