#include <gtest/gtest.h>

#include "core/breathing.hpp"

using namespace orvane::core;

namespace {

BreathingTechnique tech(std::string_view code) { return *find_breathing_technique(code); }

// Steps follow each other without gaps; returns the total length.
uint64_t check_contiguous(const std::vector<TimelineStep>& steps) {
    uint64_t at = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(s.start_ms, at);
        at += s.dur_ms;
    }
    return at;
}

}  // namespace

TEST(Breathing, CatalogueAndLookup) {
    auto all = breathing_techniques();
    ASSERT_EQ(all.size(), 5u);
    const char* order[] = {"box", "coherent", "sigh", "478", "body_scan"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(all[i].code, order[i]);
    EXPECT_EQ(tech("478").title, "4-7-8");
    for (const char* bad : {"Box", "bodyscan", "", "4-7-8"}) EXPECT_FALSE(find_breathing_technique(bad)) << bad;
}

TEST(Breathing, PlansAndLabels) {
    using P = BreathPhase;
    EXPECT_EQ(breathing_phase_plan(tech("sigh")),
              (std::vector<std::pair<P, uint32_t>>{{P::inhale, 2000}, {P::top_up, 1000}, {P::exhale, 6000}}));
    EXPECT_TRUE(breathing_phase_plan(tech("body_scan")).empty());
    struct Case {
        const char *code, *ru, *en;
    } cases[] = {
        {"box", "вдох 4 · задержка 4 · выдох 4 · пауза 4", "inhale 4 · hold 4 · exhale 4 · pause 4"},
        {"coherent", "вдох 5.5 · выдох 5.5", "inhale 5.5 · exhale 5.5"},
        {"sigh", "вдох 2 · ещё вдох 1 · выдох 6", "inhale 2 · top-up 1 · exhale 6"},
        {"478", "вдох 4 · задержка 7 · выдох 8", "inhale 4 · hold 7 · exhale 8"},
        {"body_scan", "8 шагов по телу", "8 steps through the body"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(technique_pattern_label(tech(c.code), Language::Russian), c.ru);
        EXPECT_EQ(technique_pattern_label(tech(c.code), Language::English), c.en);
    }
    BreathingTechnique odd = tech("box");
    odd.inhale_ms = 1250;
    EXPECT_EQ(technique_pattern_label(odd, Language::English).substr(0, 11), "inhale 1.25");
}

TEST(Breathing, LengthChecks) {
    auto box = tech("box");
    EXPECT_TRUE(technique_allows_minutes(box, 600));
    EXPECT_FALSE(technique_allows_minutes(box, 610));
    EXPECT_FALSE(technique_allows_minutes(box, 60));
    EXPECT_TRUE(plan_allows_minutes(box, 60));
    EXPECT_FALSE(plan_allows_minutes(box, 0));
    for (uint32_t s : {0u, 60u, 300u, 600u, 1200u}) EXPECT_FALSE(technique_allows_minutes(tech("478"), s));

    EXPECT_EQ(technique_minutes(box, 209), std::vector<uint32_t>{60});
    EXPECT_EQ(technique_minutes(box, 210), (std::vector<uint32_t>{60, 180}));
    EXPECT_TRUE(technique_minutes(box, 89).empty());

    EXPECT_EQ(technique_default("coherent", "box"), "box");
    EXPECT_EQ(technique_default("sigh", "box"), "sigh");
    EXPECT_EQ(technique_default("nope", "box"), "box");
    EXPECT_EQ(technique_default(std::nullopt, "478"), "478");
}

TEST(Breathing, BreakOffers) {
    struct Case {
        uint32_t left;
        std::optional<std::string_view> preferred, last;
        std::optional<BreakOffer> want;
    } cases[] = {
        {100, {}, "sigh", BreakOffer{"478", 60}},
        {100, "coherent", "sigh", BreakOffer{"478", 60}},  // nothing of coherent fits
        {100, "coherent", {}, BreakOffer{"box", 60}},
        {100, {}, "478", BreakOffer{"box", 60}},           // body_scan has no 1-minute break
        {100, {}, "body_scan", BreakOffer{"box", 60}},
        {100, {}, "unknown", BreakOffer{"box", 60}},
        {400, "coherent", {}, BreakOffer{"coherent", 300}},
        {400, {}, "box", BreakOffer{"coherent", 300}},
        {220, {}, "coherent", BreakOffer{"sigh", 180}},
        {89, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(offer_break_practice(c.left, c.preferred, c.last), c.want) << c.left;
}

TEST(Breathing, BoxTimeline) {
    auto steps = guidance_lines(tech("box"), 60, Language::Russian);
    ASSERT_EQ(steps.size(), 10u);
    EXPECT_EQ(check_contiguous(steps), 60'000u);
    EXPECT_EQ(steps[0].kind, BreathPhase::settle);
    EXPECT_EQ(steps[0].dur_ms, 16'500u);
    EXPECT_EQ(steps[0].speak, "Вдох, задержка, выдох, задержка — по четыре счёта.");
    EXPECT_EQ(steps[1].kind, BreathPhase::inhale);
    EXPECT_EQ(steps[1].speak, "Вдыхайте носом, спокойно");
    for (size_t i = 2; i <= 8; ++i) {
        EXPECT_EQ(steps[i].dur_ms, 4000u);
        EXPECT_EQ(steps[i].text, "Вдыхайте носом, спокойно");
        EXPECT_FALSE(steps[i].speak) << i;
    }
    EXPECT_EQ(steps[9].kind, BreathPhase::return_);
    EXPECT_EQ(steps[9].dur_ms, 11'500u);
    EXPECT_EQ(steps[9].speak, "Отпустите ритм и дышите как обычно");

    // Longer: each later line is spoken once, at cycles 2 and 6.
    auto longer = guidance_lines(tech("box"), 300, Language::English);
    EXPECT_EQ(check_contiguous(longer), 300'000u);
    std::vector<std::pair<size_t, std::string>> spoken;
    for (size_t i = 0; i < longer.size(); ++i)
        if (longer[i].speak) spoken.emplace_back(i, *longer[i].speak);
    ASSERT_EQ(spoken.size(), 5u);
    EXPECT_EQ(spoken[1], (std::pair<size_t, std::string>{1, "Breathe in through the nose, calmly"}));
    EXPECT_EQ(spoken[2], (std::pair<size_t, std::string>{1 + 2 * 4, "Shoulders down, belly soft"}));
    EXPECT_EQ(spoken[3].first, 1u + 6 * 4);
    EXPECT_EQ(spoken[4].second, "Let go of the rhythm and breathe as usual");
}

TEST(Breathing, ScanAndShortTimelines) {
    auto scan = guidance_lines(tech("body_scan"), 180, Language::English);
    ASSERT_EQ(scan.size(), 10u);
    EXPECT_EQ(check_contiguous(scan), 180'000u);
    EXPECT_EQ(scan[0].dur_ms, 10'000u);
    for (size_t i = 1; i <= 8; ++i) {
        EXPECT_EQ(scan[i].kind, BreathPhase::guide);
        EXPECT_EQ(scan[i].dur_ms, 20'625u);
        EXPECT_TRUE(scan[i].speak);
    }
    EXPECT_EQ(scan[1].text, "Feel your feet and what they rest on");
    EXPECT_EQ(scan[9].dur_ms, 5'000u);
    EXPECT_EQ(scan[9].text, "Come back: open your eyes, move your fingers");

    for (const char* code : {"box", "body_scan"}) {
        auto tiny = guidance_lines(tech(code), 10, Language::Russian);
        ASSERT_EQ(tiny.size(), 2u) << code;
        EXPECT_EQ(tiny[0].dur_ms, 10'000u);
        EXPECT_EQ(tiny[1].dur_ms, 5'000u);
    }
    // 478 in a 1-minute break: 2 cycles of 19 s, the rest split around them.
    auto four = guidance_lines(tech("478"), 60, Language::Russian);
    EXPECT_EQ(check_contiguous(four), 60'000u);
    EXPECT_EQ(four.size(), 2u + 2 * 3);
    EXPECT_EQ(four[4].speak, "Выдох ртом, с лёгким шумом");  // cycle 1's first phase

    auto j = timeline_step_json(four.back());
    EXPECT_EQ(j.dump(), R"({"kind":"return","start_ms":)" + std::to_string(four.back().start_ms) +
                            R"(,"dur_ms":)" + std::to_string(four.back().dur_ms) +
                            R"(,"text":"Отпустите ритм и дышите как обычно","speak":"Отпустите ритм и дышите как обычно"})");
    EXPECT_EQ(timeline_step_json(TimelineStep{BreathPhase::inhale, 0, 1, std::nullopt, std::nullopt}).dump(),
              R"({"kind":"inhale","start_ms":0,"dur_ms":1,"text":null,"speak":null})");
}

TEST(Breathing, Experience) {
    struct Case {
        uint32_t secs;
        int64_t earned, solo, brk;
    } cases[] = {
        {299, 0, 0, 7},   {300, 0, 8, 10},   {599, 0, 8, 10},  {600, 0, 15, 10}, {900, 0, 20, 10},
        {900, 40, 10, 0}, {1200, 0, 25, 10}, {1200, 60, 0, 0}, {59, 0, 0, 0},    {60, 0, 0, 3},
        {170, 28, 0, 2},  {180, 0, 0, 7},    {299, -5, 0, 7},  {1200, INT64_MIN, 25, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(meditation_xp(c.secs, c.earned), c.solo) << c.secs << " " << c.earned;
        EXPECT_EQ(short_meditation_xp(c.secs, c.earned), c.brk) << c.secs << " " << c.earned;
    }
}

TEST(Breathing, HoldToConfirm) {
    HoldTracker t;
    EXPECT_FALSE(hold_to_confirm(t, true, 0).done);
    EXPECT_FALSE(hold_to_confirm(t, true, 5000).done);
    EXPECT_EQ(hold_to_confirm(t, true, 10'000), (HoldResult{true, 10'000}));

    HoldTracker gap;
    hold_to_confirm(gap, true, 0);
    auto r = hold_to_confirm(gap, true, 12'000);  // unseen for more than 10 s: starts again
    EXPECT_FALSE(r.done);
    EXPECT_EQ(gap.holding_since, 12'000u);
    EXPECT_EQ(hold_to_confirm(gap, true, 22'000), (HoldResult{true, 22'000}));

    HoldTracker released;
    hold_to_confirm(released, true, 0);
    EXPECT_FALSE(hold_to_confirm(released, false, 5000).done);
    EXPECT_FALSE(hold_to_confirm(released, true, 9000).done);
    EXPECT_TRUE(hold_to_confirm(released, true, 19'000).done);
}
