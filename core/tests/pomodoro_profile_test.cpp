// Validation of custom segments, durations and profiles, and the choice, refresh and clearing
// of the profile that governs the machine.
#include <gtest/gtest.h>

#include <functional>

#include "core/pomodoro.hpp"
#include "core/tests/pomodoro_support.hpp"

using namespace orvane::core;
using namespace orvane::core::timer_test;

namespace {

std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

WindowsProfileAccess policy(uint32_t grace_secs, UnknownUrlPolicy unknown = UnknownUrlPolicy::skip) {
    WindowsProfileAccess w;
    w.grace_secs = grace_secs;
    w.unknown_url_policy = unknown;
    return w;
}

TimerProfile valid_profile() {
    TimerProfile p;
    p.id = "work-2";
    p.name = "Работа";
    p.revision = "2026-01-01T00:00:00Z";
    p.position = 3;
    p.durations = Durations{1500, 300, 900, 4};
    p.custom_segment = default_custom_segment();
    return p;
}

}  // namespace

TEST(PomodoroProfile, CustomSegmentRules) {
    const char* kName = "название отрезка: от 1 до 48 символов";
    const char* kLength = "длительность отрезка: от 1 до 240 минут";
    const char* kPlace = "недопустимое место отрезка в цикле";
    const char* kList = "недопустимый список запретов";
    struct Case {
        const char* what;
        std::function<void(CustomSegment&)> change;
        const char* error;  // nullptr: valid
    } cases[] = {
        {"default", [](CustomSegment&) {}, nullptr},
        {"48 Cyrillic letters", [](CustomSegment& s) { s.name = repeat("ж", 48); }, nullptr},
        {"49 Cyrillic letters", [](CustomSegment& s) { s.name = repeat("ж", 49); }, kName},
        {"spaces only", [](CustomSegment& s) { s.name = "   "; }, kName},
        {"empty", [](CustomSegment& s) { s.name = ""; }, kName},
        {"tab inside", [](CustomSegment& s) { s.name = "a\tb"; }, kName},
        {"C1 control", [](CustomSegment& s) { s.name = "a\u0085b"; }, kName},
        {"DEL", [](CustomSegment& s) { s.name = "a\x7f"; }, kName},
        {"not UTF-8", [](CustomSegment& s) { s.name = "a\xff"; }, kName},
        {"59 s", [](CustomSegment& s) { s.duration_secs = 59; }, kLength},
        {"60 s", [](CustomSegment& s) { s.duration_secs = 60; }, nullptr},
        {"14400 s", [](CustomSegment& s) { s.duration_secs = 14400; }, nullptr},
        {"14401 s", [](CustomSegment& s) { s.duration_secs = 14401; }, kLength},
        {"stage 0", [](CustomSegment& s) { s.after_stage = 0; }, nullptr},
        {"stage 24", [](CustomSegment& s) { s.after_stage = 24; }, nullptr},
        {"stage 25", [](CustomSegment& s) { s.after_stage = 25; }, kPlace},
        {"200 apps", [](CustomSegment& s) { s.blocked_apps.assign(200, "code"); }, nullptr},
        {"201 sites", [](CustomSegment& s) { s.blocked_sites.assign(201, "x.org"); }, kList},
        {"blank entry", [](CustomSegment& s) { s.blocked_sites = {" "}; }, kList},
        {"512 bytes", [](CustomSegment& s) { s.blocked_sites = {repeat("я", 256)}; }, nullptr},
        {"513 bytes", [](CustomSegment& s) { s.blocked_sites = {repeat("я", 256) + "a"}; }, kList},
        {"control in entry", [](CustomSegment& s) { s.blocked_apps = {"a\nb"}; }, kList},
        // The first rule broken is the one reported.
        {"name and length",
         [](CustomSegment& s) {
             s.name = "";
             s.duration_secs = 1;
         },
         kName},
    };
    for (const auto& c : cases) {
        CustomSegment s = default_custom_segment();
        c.change(s);
        auto err = validate_custom_segment(s);
        EXPECT_EQ(err.value_or("valid"), c.error ? c.error : "valid") << c.what;
    }
}

TEST(PomodoroProfile, DurationChecks) {
    using R = DurationsCheck::Result;
    struct Case {
        Durations d;
        DurationsCheck want;
    } cases[] = {
        {{1500, 300, 900, 4}, {}},
        {{60, 60, 14400, 1}, {}},
        {{59, 300, 900, 4}, {R::OutOfRange, 0, 1, 240}},
        {{1500, 14401, 0, 4}, {R::OutOfRange, 1, 1, 240}},
        {{1500, 300, 0, 0}, {R::OutOfRange, 2, 1, 240}},
        {{1500, 300, 900, 0}, {R::NoLongBreak}},
    };
    for (const auto& c : cases) {
        auto got = check_profile_durations(c.d);
        EXPECT_EQ(got.result, c.want.result) << c.d.focus_secs << "/" << c.d.break_short_secs;
        EXPECT_EQ(got, c.want) << c.d.focus_secs << "/" << c.d.break_short_secs;
    }
}

TEST(PomodoroProfile, ProfileRules) {
    const char* kName = "Недопустимое название профиля";
    const char* kRules = "Недопустимые правила профиля";
    struct Case {
        const char* what;
        std::function<void(TimerProfile&)> change;
        const char* error;
    } cases[] = {
        {"valid", [](TimerProfile&) {}, nullptr},
        {"id with underscore", [](TimerProfile& p) { p.id = "a_b"; }, kName},
        {"id with space", [](TimerProfile& p) { p.id = "a b"; }, kName},
        {"empty id", [](TimerProfile& p) { p.id = ""; }, kName},
        {"64-byte id", [](TimerProfile& p) { p.id = repeat("a", 64); }, nullptr},
        {"65-byte id", [](TimerProfile& p) { p.id = repeat("a", 65); }, kName},
        {"80-letter name", [](TimerProfile& p) { p.name = repeat("ю", 80); }, nullptr},
        {"81-letter name", [](TimerProfile& p) { p.name = repeat("ю", 81); }, kName},
        {"blank name", [](TimerProfile& p) { p.name = " \u3000"; }, kName},
        {"position 1000", [](TimerProfile& p) { p.position = 1000; }, nullptr},
        {"position 1001", [](TimerProfile& p) { p.position = 1001; }, kName},
        {"revision 97 bytes", [](TimerProfile& p) { p.revision = repeat("r", 97); }, kName},
        {"focus 59 s", [](TimerProfile& p) { p.durations.focus_secs = 59; },
         "Недопустимые длительности профиля"},
        {"every 0", [](TimerProfile& p) { p.durations.long_break_every = 0; },
         "Недопустимые длительности профиля"},
        {"every 12", [](TimerProfile& p) { p.durations.long_break_every = 12; }, nullptr},
        {"every 13", [](TimerProfile& p) { p.durations.long_break_every = 13; },
         "В цикле допустимо от 1 до 12 фокусов"},
        {"bad custom segment", [](TimerProfile& p) { p.custom_segment.after_stage = 30; },
         "недопустимое место отрезка в цикле"},
        {"windows", [](TimerProfile& p) { p.windows = policy(30, UnknownUrlPolicy::block); }, nullptr},
        {"grace 31", [](TimerProfile& p) { p.windows = policy(31); }, kRules},
        {"200 focus sites",
         [](TimerProfile& p) {
             p.windows = WindowsProfileAccess{};
             p.windows->focus_sites.assign(200, "a.ru");
         },
         nullptr},
        {"201 break apps",
         [](TimerProfile& p) {
             p.windows = WindowsProfileAccess{};
             p.windows->break_apps.assign(201, "x");
         },
         kRules},
        {"blank break site",
         [](TimerProfile& p) {
             p.windows = WindowsProfileAccess{};
             p.windows->break_sites = {""};
         },
         kRules},
        {"32000 bytes in all",
         [](TimerProfile& p) {
             p.custom_segment.blocked_sites.assign(100, repeat("s", 160));
             p.windows = WindowsProfileAccess{};
             p.windows->focus_apps.assign(100, repeat("f", 160));
         },
         nullptr},
        {"32001 bytes in all",
         [](TimerProfile& p) {
             p.custom_segment.blocked_sites.assign(100, repeat("s", 160));
             p.windows = WindowsProfileAccess{};
             p.windows->focus_apps.assign(100, repeat("f", 160));
             p.windows->focus_apps[0] += "f";
         },
         "Списки правил профиля слишком большие"},
    };
    for (const auto& c : cases) {
        TimerProfile p = valid_profile();
        c.change(p);
        EXPECT_EQ(validate_timer_profile(p).value_or("valid"), c.error ? c.error : "valid") << c.what;
    }
}

TEST(PomodoroProfile, SelectingAtRestAppliesAtOnce) {
    Machine m = new_machine(Durations{}, false, false);
    m.pending_profile = valid_profile();
    TimerProfile p = valid_profile();
    p.id = "other";
    p.durations.focus_secs = 3000;
    p.autostart_break = true;
    p.custom_segment.enabled = true;
    EXPECT_EQ(machine_select_profile(m, p), true);
    EXPECT_EQ(m.timer_profile, p);
    EXPECT_FALSE(m.pending_profile);
    EXPECT_EQ(m.durations.focus_secs, 3000u);
    EXPECT_TRUE(m.autostart_break);
    EXPECT_TRUE(m.custom_segment.enabled);
    // The same profile again: still true, since no session runs.
    EXPECT_EQ(machine_select_profile(m, p), true);
}

TEST(PomodoroProfile, SelectingDuringASessionWaitsAndTheSameProfileCancels) {
    Machine m = new_machine(Durations{}, false, false);
    TimerProfile current = valid_profile();
    machine_apply_profile(m, current);
    machine_start(m, at(0), std::nullopt);
    TimerProfile next = valid_profile();
    next.id = "next";
    next.durations.focus_secs = 600;
    EXPECT_EQ(machine_select_profile(m, next), false);
    EXPECT_EQ(m.pending_profile, next);
    EXPECT_EQ(m.timer_profile, current);
    EXPECT_EQ(m.durations.focus_secs, 1500u);
    EXPECT_EQ(m.current->planned, Duration::from_secs(1500));
    EXPECT_EQ(machine_select_profile(m, current), false);
    EXPECT_FALSE(m.pending_profile);
}

TEST(PomodoroProfile, SelectionRefusals) {
    Machine m = new_machine(Durations{}, false, false);
    TimerProfile p = valid_profile();
    p.deleted = true;
    EXPECT_EQ(machine_select_profile(m, p).error(), "Профиль уже удалён");
    p.deleted = false;
    p.id = "bad id";
    EXPECT_EQ(machine_select_profile(m, p).error(), "Недопустимое название профиля");
    m.companion = true;
    EXPECT_EQ(machine_select_profile(m, valid_profile()).error(),
              "Профиль ожидает подтверждения управляющего устройства");
    EXPECT_FALSE(m.timer_profile);
}

TEST(PomodoroProfile, RefreshTakesThePolicyIntoBothProfiles) {
    Machine m = new_machine(Durations{}, false, false);
    TimerProfile a = valid_profile();
    TimerProfile b = valid_profile();
    b.id = "b";
    b.revision = "old";
    m.timer_profile = a;
    m.pending_profile = b;
    TimerProfile rebuilt = b;
    rebuilt.revision = "new";
    rebuilt.durations.focus_secs = 60;
    rebuilt.windows = policy(5, UnknownUrlPolicy::block);
    rebuilt.windows->focus_sites = {"a.ru"};
    machine_refresh_profile(m, rebuilt);
    EXPECT_EQ(m.timer_profile->windows, rebuilt.windows);
    EXPECT_EQ(m.timer_profile->revision, a.revision);
    EXPECT_EQ(m.pending_profile->windows, rebuilt.windows);
    EXPECT_EQ(m.pending_profile->revision, "new");
    EXPECT_EQ(m.pending_profile->durations.focus_secs, 1500u);
    rebuilt.windows.reset();
    machine_refresh_profile(m, rebuilt);
    EXPECT_FALSE(m.timer_profile->windows);
}

TEST(PomodoroProfile, ClearAndCustomSegmentReplacement) {
    Machine m = new_machine(Durations{}, true, true);
    m.timer_profile = valid_profile();
    m.pending_profile = valid_profile();
    machine_clear_profiles(m);
    EXPECT_FALSE(m.timer_profile);
    EXPECT_FALSE(m.pending_profile);
    EXPECT_FALSE(m.autostart_focus);
    EXPECT_TRUE(m.autostart_break);

    m.custom_segment.enabled = true;
    machine_switch(m, SegmentKind::custom, at(0));
    CustomSegment s = default_custom_segment();
    s.name = "Прогулка";
    s.duration_secs = 1200;
    EXPECT_TRUE(machine_set_custom_segment(m, s));
    EXPECT_EQ(m.custom_segment, s);
    EXPECT_EQ(m.current->custom_name, "Личное время");
    EXPECT_EQ(m.current->planned, Duration::from_secs(900));
    s.duration_secs = 10;
    EXPECT_FALSE(machine_set_custom_segment(m, s));
    EXPECT_EQ(m.custom_segment.duration_secs, 1200u);

    TimerProfileRef ref = timer_profile_ref(valid_profile());
    EXPECT_EQ(ref, (TimerProfileRef{"work-2", "Работа", "2026-01-01T00:00:00Z"}));
}
