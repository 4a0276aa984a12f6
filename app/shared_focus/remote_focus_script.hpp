// The phone's script of the running timer: the running segment and those that follow it, with
// ready-made titles, ring texts and the fixed words of the phone's timer screen, so the phone
// counts and rings on its own clock. Placeholders the phone fills ("{until}", "{left}") stay
// unfilled. Written as JSON objects whose keys come in byte order, as the phone compares them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/json.hpp"
#include "core/pomodoro.hpp"

namespace orvane::app {

inline constexpr size_t kMaxScriptPhases = 8;

struct ScriptPhase {
    std::string kind;
    int64_t duration_ms = 0;
    std::string title;
    std::string text;
    bool is_private = false;
    std::string ring_title;
    std::string ring_body;
};

struct Words {
    std::string finish, pause, resume, paused_title, paused_chip, channel, channel_about, break_channel;
    std::optional<std::string> park, park_hint;  // always empty
};

struct FocusScript {
    bool open_ended = false;
    int64_t elapsed_ms = 0;
    int64_t anchor_ms = 0;
    bool paused = false;
    std::vector<ScriptPhase> phases;
    bool open_break_screen = false;
    bool end_sound = false;
    std::optional<int64_t> ends_at;
    std::optional<int64_t> left_ms;
    Words words;
};

// A Russian text in the interface language: its row of the message table, else itself.
std::string in_language(bool english, std::string_view russian);

// Milliseconds of a length, the sub-millisecond part dropped, saturating.
int64_t duration_ms(core::Duration d);

// `machine` is a copy made for sharing (gap `continue`, autostart off); nothing when no segment
// runs or is paused. Pure: the walk works on its own copy.
std::optional<FocusScript> build_phone_focus_script(const core::Machine& machine, bool english);
Words phone_focus_words(bool english);

Json write_focus_script(const FocusScript& script);
Json write_script_phase(const ScriptPhase& phase);
Json write_words(const Words& words);

}  // namespace orvane::app
