#include "app/shared_focus/remote_focus_script.hpp"

#include <limits>

#include "app/i18n/messages.hpp"
#include "app/notices/pass.hpp"
#include "app/shared_focus/shared_focus_protocol.hpp"
#include "core/i18n.hpp"
#include "core/pomodoro_snapshot.hpp"

namespace orvane::app {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t saturate(__int128 v) {
    if (v > kMax) return kMax;
    if (v < kMin) return kMin;
    return static_cast<int64_t>(v);
}

std::string_view open_ended_title(core::SegmentKind kind) {
    switch (kind) {
        case core::SegmentKind::focus: return "Внеплановый фокус";
        case core::SegmentKind::break_short: return "Внеплановый перерыв";
        case core::SegmentKind::break_long: return "Внеплановый отдых";
        case core::SegmentKind::custom: return "Свой отрезок";
    }
    return "Свой отрезок";
}

std::string_view scheduled_title(core::SegmentKind kind) {
    switch (kind) {
        case core::SegmentKind::focus: return "Фокус";
        case core::SegmentKind::break_short: return "Перерыв · до {until}";
        case core::SegmentKind::break_long: return "Длинный перерыв · до {until}";
        case core::SegmentKind::custom: return "Свой отрезок";
    }
    return "Свой отрезок";
}

// The word naming what comes next; a custom segment by its own name, never translated.
std::string next_word(bool english, std::optional<core::SegmentKind> next, const core::TimerSnapshot& after) {
    if (!next) return {};
    switch (*next) {
        case core::SegmentKind::focus: return in_language(english, "фокус");
        case core::SegmentKind::break_short: return in_language(english, "короткий перерыв");
        case core::SegmentKind::break_long: return in_language(english, "длинный перерыв");
        case core::SegmentKind::custom: return after.custom_name ? *after.custom_name : in_language(english, "Свой отрезок");
    }
    return {};
}

std::optional<FocusScript> open_ended_script(const core::Machine& machine, bool english) {
    const core::TimerSnapshot snap = core::build_timer_snapshot(machine);
    if (!snap.kind) return std::nullopt;
    const core::OpenSegment& seg = *machine.current;
    const int64_t elapsed = duration_ms(seg.elapsed);
    const int64_t last = epoch_millis(seg.last_tick);
    FocusScript s;
    s.open_ended = true;
    s.paused = snap.paused;
    s.elapsed_ms = snap.paused ? elapsed : 0;
    s.anchor_ms = snap.paused ? last : saturate(static_cast<__int128>(last) - elapsed);
    ScriptPhase phase;
    phase.kind = std::string(core::to_text(*snap.kind));
    phase.title = *snap.kind == core::SegmentKind::custom && snap.custom_name
                      ? *snap.custom_name
                      : in_language(english, open_ended_title(*snap.kind));
    s.phases.push_back(std::move(phase));
    s.words = phone_focus_words(english);
    return s;
}

std::optional<FocusScript> scheduled_script(const core::Machine& machine, bool english) {
    const auto end = core::segment_end_time(machine);
    const auto left = core::paused_remaining(machine);
    if (!end && !left) return std::nullopt;
    core::Machine copy = machine;
    // A paused segment is walked as if it ran; only kinds, names and lengths leave the walk.
    if (left && copy.current && copy.current->paused) {
        copy.current->paused = false;
        copy.current->sleep_paused = false;
        copy.current->last_tick = core::UtcTime::from_unix(0);
    }
    FocusScript s;
    s.phases.reserve(kMaxScriptPhases);
    while (s.phases.size() < kMaxScriptPhases) {
        const core::TimerSnapshot snap = core::build_timer_snapshot(copy);
        const auto phase_end = core::segment_end_time(copy);
        if (!snap.kind || !phase_end) break;
        const core::SegmentKind kind = *snap.kind;
        const uint32_t planned = snap.planned_secs;
        const std::optional<std::string> name = snap.custom_name;
        (void)core::advance_machine(copy, *phase_end);
        const core::TimerSnapshot after = core::build_timer_snapshot(copy);
        const std::optional<core::SegmentKind> next = after.awaiting ? after.awaiting : after.kind;
        const bool waits = after.awaiting.has_value();

        ScriptPhase phase;
        phase.kind = std::string(core::to_text(kind));
        phase.duration_ms = static_cast<int64_t>(planned) * 1000;
        phase.title = name ? *name : in_language(english, scheduled_title(kind));
        if (kind != core::SegmentKind::focus)
            phase.text = core::fill_placeholders(in_language(english, waits ? "Дальше — {name}, по кнопке" : "Дальше — {name}"),
                                                 {{"name", next_word(english, next, after)}});
        SegmentFinished finished;
        finished.kind = std::string(core::to_text(kind));
        if (next) finished.next = std::string(core::to_text(*next));
        finished.awaiting = waits;
        auto ring = notices::segment_finished_texts(english, finished);
        phase.ring_title = std::move(ring.title);
        phase.ring_body = std::move(ring.body);
        s.phases.push_back(std::move(phase));
    }
    s.open_break_screen = machine.autostart_break;
    s.end_sound = true;
    if (end) s.ends_at = epoch_millis(*end);
    if (left) s.left_ms = duration_ms(*left);
    s.words = phone_focus_words(english);
    return s;
}

}  // namespace

std::string in_language(bool english, std::string_view russian) {
    if (english)
        if (auto e = lookup_english_message(russian)) return std::string(*e);
    return std::string(russian);
}

int64_t duration_ms(core::Duration d) {
    return saturate(static_cast<__int128>(d.secs) * 1000 + d.nanos / 1'000'000);
}

std::optional<FocusScript> build_phone_focus_script(const core::Machine& machine, bool english) {
    if (machine.current && !machine.current->planned) return open_ended_script(machine, english);
    return scheduled_script(machine, english);
}

Words phone_focus_words(bool english) {
    Words w;
    w.finish = in_language(english, "Завершить отрезок");
    w.pause = in_language(english, "Пауза");
    w.resume = in_language(english, "Продолжить");
    w.paused_title = in_language(english, "Пауза · осталось {left}");
    w.paused_chip = in_language(english, "На паузе");
    w.channel = in_language(english, "Таймер");
    w.channel_about = in_language(english, "Идущий отрезок — в шторке и на экране блокировки");
    w.break_channel = in_language(english, "Начало перерыва и отдыха");
    return w;
}

namespace {
Json optional_int(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

// Keys in byte order of their names, capitals before small letters.
Json write_focus_script(const FocusScript& s) {
    Json phases = Json::array();
    for (const auto& p : s.phases) phases.push_back(write_script_phase(p));
    Json out = object_with_room(10);
    out["anchorMs"] = s.anchor_ms;
    out["elapsedMs"] = s.elapsed_ms;
    out["endSound"] = s.end_sound;
    out["endsAt"] = optional_int(s.ends_at);
    out["leftMs"] = optional_int(s.left_ms);
    out["openBreakScreen"] = s.open_break_screen;
    out["openEnded"] = s.open_ended;
    out["paused"] = s.paused;
    out["phases"] = std::move(phases);
    out["words"] = write_words(s.words);
    return out;
}

Json write_script_phase(const ScriptPhase& p) {
    Json out = object_with_room(7);
    out["durationMs"] = p.duration_ms;
    out["kind"] = p.kind;
    out["private"] = p.is_private;
    out["ringBody"] = p.ring_body;
    out["ringTitle"] = p.ring_title;
    out["text"] = p.text;
    out["title"] = p.title;
    return out;
}

Json write_words(const Words& w) {
    Json out = object_with_room(10);
    out["breakChannel"] = w.break_channel;
    out["channel"] = w.channel;
    out["channelAbout"] = w.channel_about;
    out["finish"] = w.finish;
    out["park"] = optional_text(w.park);
    out["parkHint"] = optional_text(w.park_hint);
    out["pause"] = w.pause;
    out["pausedChip"] = w.paused_chip;
    out["pausedTitle"] = w.paused_title;
    out["resume"] = w.resume;
    return out;
}

}  // namespace orvane::app
