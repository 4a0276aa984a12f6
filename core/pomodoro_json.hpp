// The JSON forms of the timer state and its plan records: the stored `machine_state` text, stored
// profiles and custom segments, and the values carried in payloads and arguments.
//
// Writers write every key in the record's order, compactly, and never fail. `*_to_value` gives
// the same members with every object's keys in byte order (values written out for other devices).
// Readers take an object (keys in any order, unknown keys skipped) or an array by position, and
// fail as a whole with a description; text readers also refuse a key given twice, nesting deeper
// than 127 levels and anything after the value, and say where in the text the fault is.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/pomodoro.hpp"
#include "core/pomodoro_snapshot.hpp"

namespace orvane::core {

using JsonValue = nlohmann::ordered_json;
template <class T>
using JsonRead = std::expected<T, std::string>;

inline constexpr size_t kJsonMaxDepth = 127;

// The timer state (`machine_state`). A reading whose lengths, custom segment or hold are out of
// the engine's range fails as well: such a state is never taken in.
void write_machine(std::string& out, const Machine& machine);
JsonValue machine_to_value(const Machine& machine);
JsonRead<Machine> read_machine(std::string_view text);
JsonRead<Machine> machine_from_value(const JsonValue& value);

void write_open_segment(std::string& out, const OpenSegment& segment);
JsonValue open_segment_to_value(const OpenSegment& segment);
JsonRead<OpenSegment> read_open_segment(std::string_view text);
JsonRead<OpenSegment> open_segment_from_value(const JsonValue& value);

void write_return_to(std::string& out, const ReturnTo& value);
JsonValue return_to_to_value(const ReturnTo& value);
JsonRead<ReturnTo> read_return_to(std::string_view text);
JsonRead<ReturnTo> return_to_from_value(const JsonValue& value);

void write_time_span(std::string& out, const TimeSpan& span);
JsonValue time_span_to_value(const TimeSpan& span);
JsonRead<TimeSpan> read_time_span(std::string_view text);
JsonRead<TimeSpan> time_span_from_value(const JsonValue& value);

// Enumerations: the plain name; read from the name or an object {"name": null}.
std::string_view write_segment_mode(SegmentMode v);
std::string_view write_gap_policy(GapPolicy v);
std::string_view write_chain_loss(ChainLoss v);
std::string_view write_segment_kind(SegmentKind v);
std::string_view write_unknown_url_policy(UnknownUrlPolicy v);
JsonRead<GapPolicy> read_gap_policy(std::string_view text);
JsonRead<ChainLoss> read_chain_loss(std::string_view text);
JsonRead<SegmentKind> read_segment_kind(std::string_view text);
JsonRead<UnknownUrlPolicy> read_unknown_url_policy(std::string_view text);
JsonRead<GapPolicy> gap_policy_from_value(const JsonValue& value);
JsonRead<ChainLoss> chain_loss_from_value(const JsonValue& value);
JsonRead<SegmentKind> segment_kind_from_value(const JsonValue& value);
JsonRead<UnknownUrlPolicy> unknown_url_policy_from_value(const JsonValue& value);

// Profiles and their parts. These readers check shapes and widths only; the limits are the
// validators' (`validate_timer_profile`, `validate_custom_segment`).
void write_timer_profile(std::string& out, const TimerProfile& profile);
JsonValue timer_profile_to_value(const TimerProfile& profile);
JsonRead<TimerProfile> read_timer_profile(std::string_view text);
JsonRead<TimerProfile> timer_profile_from_value(const JsonValue& value);
// A profile sent as a command's argument: a member that neither it nor its nested records
// (durations, custom segment, site/app policy) have is refused.
JsonRead<TimerProfile> read_timer_profile_argument(std::string_view text);
// Null or a profile (the stored profile choice).
JsonRead<std::optional<TimerProfile>> read_optional_timer_profile(std::string_view text);

void write_windows_profile_access(std::string& out, const WindowsProfileAccess& access);
JsonValue windows_access_to_value(const WindowsProfileAccess& access);
JsonRead<WindowsProfileAccess> read_windows_profile_access(std::string_view text);
JsonRead<WindowsProfileAccess> windows_access_from_value(const JsonValue& value);
JsonRead<std::optional<WindowsProfileAccess>> read_optional_windows_access(std::string_view text);

void write_custom_segment(std::string& out, const CustomSegment& segment);
JsonValue custom_segment_to_value(const CustomSegment& segment);
JsonRead<CustomSegment> read_custom_segment(std::string_view text);
JsonRead<CustomSegment> custom_segment_from_value(const JsonValue& value);

void write_durations(std::string& out, const Durations& durations);
JsonValue durations_to_value(const Durations& durations);
JsonRead<Durations> read_durations(std::string_view text);
JsonRead<Durations> durations_from_value(const JsonValue& value);

// The argument of `settings_durations_set`: four unsigned 32-bit numbers, all required; the
// command narrows `long_break_every` after its own range check.
struct DurationsInput {
    uint32_t focus_secs = 0;
    uint32_t break_short_secs = 0;
    uint32_t break_long_secs = 0;
    uint32_t long_break_every = 0;
    bool operator==(const DurationsInput&) const = default;
};
JsonRead<DurationsInput> durations_input_from_value(const JsonValue& value);

// {"id","name","revision"}, or null without a profile.
void write_timer_profile_ref(std::string& out, const std::optional<TimerProfileRef>& ref);
JsonValue timer_profile_ref_to_value(const std::optional<TimerProfileRef>& ref);

// The timer's view for the page: 21 keys in their order (text), or in byte order (value).
void write_timer_snapshot(std::string& out, const TimerSnapshot& snapshot);
JsonValue timer_snapshot_to_value(const TimerSnapshot& snapshot);

// Every object of `value` with its keys in ascending byte order, at every depth.
JsonValue keys_in_byte_order(JsonValue value);

}  // namespace orvane::core
