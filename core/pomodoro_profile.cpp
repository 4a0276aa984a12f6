// Timer profiles in the engine: validation of profiles, custom segments and durations, and the
// choice, refresh and clearing of the profile that governs the plan.
#include <cstddef>

#include "core/pomodoro.hpp"
#include "core/text.hpp"

namespace orvane::core {

namespace {

constexpr uint32_t kMinLengthSecs = 60;
constexpr uint32_t kMaxLengthSecs = 14'400;
constexpr size_t kMaxListEntries = 200;
constexpr size_t kMaxEntryBytes = 512;
constexpr size_t kMaxProfileListBytes = 32'000;

bool length_ok(uint32_t secs) { return secs >= kMinLengthSecs && secs <= kMaxLengthSecs; }

// Non-blank, at most `max_chars` scalars untrimmed, no control characters. Text that is not
// UTF-8 is refused too: it could not be shown or stored as the name it claims to be.
bool name_ok(const std::string& name, size_t max_chars) {
    return is_valid_utf8(name) && !trim_white_space(name).empty() && scalar_count(name) <= max_chars &&
           !has_control_char(name);
}

bool entries_ok(const std::vector<std::string>& list) {
    if (list.size() > kMaxListEntries) return false;
    for (const auto& e : list)
        if (e.size() > kMaxEntryBytes || !is_valid_utf8(e) || trim_white_space(e).empty() ||
            has_control_char(e))
            return false;
    return true;
}

size_t bytes_of(const std::vector<std::string>& list) {
    size_t n = 0;
    for (const auto& e : list) n += e.size();
    return n;
}

bool profile_id_ok(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (unsigned char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// Keeps the running plan named when a profile starts waiting behind the machine's own settings.
TimerProfile profile_of_own_settings(const Machine& m) {
    TimerProfile p;
    p.id = "custom";
    p.name = "Свои настройки";
    p.durations = m.durations;
    p.autostart_focus = m.autostart_focus;
    p.autostart_break = m.autostart_break;
    p.custom_segment = m.custom_segment;
    return p;
}

}  // namespace

std::optional<std::string> validate_custom_segment(const CustomSegment& s) {
    if (!name_ok(s.name, 48)) return "название отрезка: от 1 до 48 символов";
    if (!length_ok(s.duration_secs)) return "длительность отрезка: от 1 до 240 минут";
    if (s.after_stage && *s.after_stage > 24) return "недопустимое место отрезка в цикле";
    if (!entries_ok(s.blocked_apps) || !entries_ok(s.blocked_sites))
        return "недопустимый список запретов";
    return std::nullopt;
}

DurationsCheck check_profile_durations(const Durations& d) {
    const uint32_t lengths[] = {d.focus_secs, d.break_short_secs, d.break_long_secs};
    for (uint8_t field = 0; field < 3; ++field)
        if (!length_ok(lengths[field]))
            return {DurationsCheck::Result::OutOfRange, field, kMinLengthSecs / 60,
                    kMaxLengthSecs / 60};
    if (d.long_break_every == 0) return {DurationsCheck::Result::NoLongBreak};
    return {};
}

std::optional<std::string> validate_timer_profile(const TimerProfile& p) {
    if (!profile_id_ok(p.id) || !name_ok(p.name, 80) || p.position > 1000 || p.revision.size() > 96)
        return "Недопустимое название профиля";
    if (check_profile_durations(p.durations).result != DurationsCheck::Result::Valid)
        return "Недопустимые длительности профиля";
    if (p.durations.long_break_every > 12) return "В цикле допустимо от 1 до 12 фокусов";
    if (auto err = validate_custom_segment(p.custom_segment)) return err;
    size_t bytes = bytes_of(p.custom_segment.blocked_apps) + bytes_of(p.custom_segment.blocked_sites);
    if (const auto& w = p.windows) {
        if (w->grace_secs > 30 || !entries_ok(w->focus_sites) || !entries_ok(w->focus_apps) ||
            !entries_ok(w->break_sites) || !entries_ok(w->break_apps))
            return "Недопустимые правила профиля";
        bytes += bytes_of(w->focus_sites) + bytes_of(w->focus_apps) + bytes_of(w->break_sites) +
                 bytes_of(w->break_apps);
    }
    if (bytes > kMaxProfileListBytes) return "Списки правил профиля слишком большие";
    return std::nullopt;
}

std::expected<bool, std::string> machine_select_profile(Machine& m, const TimerProfile& profile) {
    if (auto err = validate_timer_profile(profile)) return std::unexpected(std::move(*err));
    if (profile.deleted) return std::unexpected(std::string("Профиль уже удалён"));
    if (m.companion)
        return std::unexpected(std::string("Профиль ожидает подтверждения управляющего устройства"));
    if (m.timer_profile && *m.timer_profile == profile) {
        m.pending_profile.reset();
    } else if (m.session_active) {
        if (!m.timer_profile) m.timer_profile = profile_of_own_settings(m);
        m.pending_profile = profile;
    } else {
        machine_apply_profile(m, profile);
    }
    return !m.session_active;
}

void machine_refresh_profile(Machine& m, const TimerProfile& profile) {
    for (auto* held : {&m.timer_profile, &m.pending_profile}) {
        if (!*held) continue;
        (*held)->windows = profile.windows;
        if ((*held)->id == profile.id) (*held)->revision = profile.revision;
    }
}

void machine_clear_profiles(Machine& m) {
    m.timer_profile.reset();
    m.pending_profile.reset();
    m.autostart_focus = false;
}

bool machine_set_custom_segment(Machine& m, const CustomSegment& segment) {
    if (validate_custom_segment(segment)) return false;
    m.custom_segment = segment;
    return true;
}

TimerProfileRef timer_profile_ref(const TimerProfile& p) { return {p.id, p.name, p.revision}; }

}  // namespace orvane::core
