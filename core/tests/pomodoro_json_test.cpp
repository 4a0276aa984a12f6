#include <gtest/gtest.h>

#include <string>

#include "core/pomodoro_json.hpp"
#include "core/tests/pomodoro_support.hpp"

using namespace orvane::core;
using orvane::core::timer_test::at;

namespace {

std::string text_of(const Machine& m) {
    std::string out;
    write_machine(out, m);
    return out;
}

// A machine with every optional member set, an open-ended focus with spans among them.
Machine busy_machine() {
    Machine m = new_machine(Durations{}, true, false);
    TimerProfile p;
    p.id = "deep-work";
    p.name = "Глубокая работа";
    p.revision = "r1";
    p.durations = Durations{3000, 600, 1200, 3};
    p.custom_segment = default_custom_segment();
    p.windows = WindowsProfileAccess{5, UnknownUrlPolicy::block, {"a.example"}, {}, {}, {"editor"}};
    m.timer_profile = p;
    m.pending_profile = p;
    m.custom_resume = SegmentKind::break_long;
    m.cycle_stage = 7;
    m.return_to = ReturnTo{true, SegmentKind::break_short, at(10, 500'000'000)};
    m.session_active = true;
    OpenSegment s;
    s.kind = SegmentKind::focus;
    s.task_id = -42;
    s.elapsed = Duration{61, 123'456'000};
    s.started_at = at(100, 123'456'789);
    s.last_tick = at(161);
    s.spans = {TimeSpan{at(100), at(130)}, TimeSpan{at(140), at(161)}};
    s.recorded_elapsed = Duration{30, 0};
    m.current = s;
    m.chain = 4'000'000'000u;
    m.chain_lost = ChainLoss::abort;
    m.sticky_task = -42;
    m.last_seen = at(161);
    m.companion = true;
    return m;
}

}  // namespace

TEST(TimerJson, FreshMachineWritesEveryKeyInOrderAndRoundTrips) {
    const Machine fresh = new_machine(Durations{}, false, true);
    const std::string text = text_of(fresh);
    EXPECT_TRUE(text.starts_with(R"({"timer_profile":null,"pending_profile":null,"custom_segment":{"enabled":false,)"))
        << text;
    EXPECT_EQ(text.find("\": "), std::string::npos);
    EXPECT_EQ(text.find(", \""), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(text.ends_with(R"("last_seen":null,"gap":"sleep","companion":false,"shared_owner":false})")) << text;
    auto back = read_machine(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, fresh);
}

TEST(TimerJson, BusyMachineRoundTripsThroughTextAndValue) {
    const Machine m = busy_machine();
    auto back = read_machine(text_of(m));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);
    const JsonValue v = machine_to_value(m);
    EXPECT_EQ(v.begin().key(), "autostart_break");  // keys in byte order
    EXPECT_TRUE(v.dump().find(R"("current":{"custom_name":null,"elapsed")") != std::string::npos) << v.dump();
    auto again = machine_from_value(v);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, m);
    // Writing what was read gives the same text.
    EXPECT_EQ(text_of(*back), text_of(m));
}

TEST(TimerJson, TimesUseTheFewestFractionDigitsAndReadAnyOffset) {
    struct Case {
        uint32_t nanos;
        const char* text;
    } cases[] = {{0, "\"2026-01-01T00:00:00Z\""},
                 {500'000'000, "\"2026-01-01T00:00:00.500Z\""},
                 {123'456'000, "\"2026-01-01T00:00:00.123456Z\""},
                 {123'456'789, "\"2026-01-01T00:00:00.123456789Z\""}};
    for (const auto& c : cases) {
        std::string out;
        write_time_span(out, TimeSpan{at(0, c.nanos), at(0, c.nanos)});
        EXPECT_EQ(out, fmt::format(R"({{"started_at":{},"ended_at":{}}})", c.text, c.text));
    }
    for (const char* t : {"2026-01-01T03:00:00+03:00", "2026-01-01t00:00:00z", "2026-01-01 00:00:00UTC",
                          "2026-01-01T00:00:00 utc", "2026-01-01T00:00:00Utc"}) {
        auto s = read_time_span(fmt::format(R"({{"started_at":"{}","ended_at":"{}"}})", t, t));
        ASSERT_TRUE(s) << t << ": " << s.error();
        EXPECT_EQ(s->started_at, at(0)) << t;
    }
    EXPECT_FALSE(read_time_span(R"({"started_at":"2026-01-01T00:00:00UTCx","ended_at":"2026-01-01T00:00:00Z"})"));
}

TEST(TimerJson, AbsentKeysTakeTheirDefaultsAndRequiredOnesFail) {
    JsonValue v = machine_to_value(new_machine(Durations{}, false, true));
    for (const char* k : {"companion", "shared_owner", "custom_segment", "cycle_stage"}) v.erase(k);
    v["extra"] = {{"anything", {1, 2, 3}}};
    auto m = machine_from_value(v);
    ASSERT_TRUE(m) << m.error();
    EXPECT_FALSE(m->companion);
    EXPECT_EQ(m->custom_segment, default_custom_segment());
    for (const char* k : {"hold", "gap", "last_kind"}) {
        JsonValue w = machine_to_value(new_machine(Durations{}, false, true));
        w.erase(k);
        auto r = read_machine(w.dump());
        ASSERT_FALSE(r) << k;
        EXPECT_TRUE(r.error().starts_with(fmt::format("missing field `{}`", k))) << r.error();
    }
    // An open segment with only its required keys.
    auto s = read_open_segment(
        R"({"kind":"focus","elapsed":{"secs":1,"nanos":0},"paused":false,)"
        R"("started_at":"2026-01-01T00:00:00Z","last_tick":"2026-01-01T00:00:01Z"})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(s->planned);
    EXPECT_TRUE(s->spans.empty());
    EXPECT_FALSE(s->sleep_paused);
}

TEST(TimerJson, RefusalsCarryTheReadersWords) {
    const std::string fresh = text_of(new_machine(Durations{}, false, true));
    auto replace = [&](std::string_view from, std::string_view to) {
        std::string t = fresh;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    struct Case {
        std::string text;
        std::string words;
    } cases[] = {
        {replace(R"("chain":0)", R"("chain":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
        {replace(R"("focus_streak":0)", R"("focus_streak":-1)"), "invalid value: integer `-1`, expected u8"},
        {replace(R"("cycle_stage":0)", R"("cycle_stage":256)"), "invalid value: integer `256`, expected u8"},
        {replace(R"("cycle_stage":0)", R"("cycle_stage":5.0)"), "invalid type: floating point `5.0`, expected u8"},
        {replace(R"("gap":"sleep")", R"("gap":"Sleep")"), "unknown variant `Sleep`, expected `sleep` or `continue`"},
        {replace(R"("last_kind":"focus")", R"("last_kind":"nap")"),
         "unknown variant `nap`, expected one of `focus`, `break_short`, `break_long`, `custom`"},
        {replace(R"("mended":false)", R"("mended":null)"), "invalid type: null, expected a boolean"},
        {replace(R"("chain":0)", R"("chain":0,"chain":1)"), "duplicate field `chain`"},
        {fresh + "x", "syntax error"},
        {"[1,2]", "invalid type: integer `1`, expected struct TimerProfile"},
        {"\"machine\"", "invalid type: string \"machine\", expected struct Machine"},
        {replace(R"("hold":{"secs":300,"nanos":0})", R"("hold":{"secs":901,"nanos":0})"), "invalid value: hold"},
        {replace(R"("focus_secs":1500)", R"("focus_secs":59)"), "invalid value: durations out of range"},
        {replace(R"("hold":{"secs":300,"nanos":0})", R"("hold":{"secs":18446744073709551615,"nanos":1000000000})"),
         "overflow"},
    };
    for (const auto& c : cases) {
        auto r = read_machine(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.words), std::string::npos) << c.words << " | " << r.error();
    }
    // Text errors are placed; value errors cannot be.
    EXPECT_NE(read_machine(replace(R"("mended":false)", R"("mended":1)")).error().find(" at line 1, column "),
              std::string::npos);
}

TEST(TimerJson, EnumsReadFromANameOrAOneMemberObject) {
    EXPECT_EQ(read_gap_policy(R"({"sleep":null})").value(), GapPolicy::sleep);
    EXPECT_EQ(gap_policy_from_value(JsonValue("continue")).value(), GapPolicy::continue_);
    EXPECT_EQ(read_unknown_url_policy(R"("block")").value(), UnknownUrlPolicy::block);
    EXPECT_EQ(read_unknown_url_policy(R"({"block":null})").value(), UnknownUrlPolicy::block);
    for (const char* bad : {R"("Block")", R"({"block":1})", R"({"block":null,"skip":null})", "1", R"("")"})
        EXPECT_FALSE(read_unknown_url_policy(bad)) << bad;
    EXPECT_EQ(read_chain_loss(R"("hold")").value(), ChainLoss::hold);
}

TEST(TimerJson, ArraysByPositionTakeOnlyTheListedTrailingDefaults) {
    const JsonValue obj = JsonValue::parse(text_of(busy_machine()));
    JsonValue arr = JsonValue::array();
    for (const auto& [k, v] : obj.items()) arr.push_back(v);
    ASSERT_EQ(arr.size(), 25u);
    EXPECT_EQ(machine_from_value(arr).value(), busy_machine());
    arr.erase(arr.size() - 1);
    arr.erase(arr.size() - 1);
    auto m23 = machine_from_value(arr);
    ASSERT_TRUE(m23) << m23.error();
    EXPECT_FALSE(m23->companion);
    arr.erase(arr.size() - 1);
    auto m22 = read_machine(arr.dump());
    ASSERT_FALSE(m22);
    EXPECT_TRUE(m22.error().starts_with("invalid length 22, expected struct Machine with 25 elements")) << m22.error();
    JsonValue too_long = JsonValue::parse(R"(["2026-01-01T00:00:00Z","2026-01-01T00:00:01Z",1])");
    EXPECT_FALSE(time_span_from_value(too_long));
    EXPECT_FALSE(return_to_from_value(JsonValue::parse("[true,null]")));
    EXPECT_TRUE(return_to_from_value(JsonValue::parse("[true,null,null]")));
    auto d = read_durations("[1500,300,900,4]");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, Durations{});
}

TEST(TimerJson, DurationsCarryNanosAndTakeBothForms) {
    auto s = read_open_segment(
        R"({"kind":"focus","planned":[1500,0],"elapsed":{"nanos":1500000000,"secs":1},"paused":false,)"
        R"("started_at":"2026-01-01T00:00:00Z","last_tick":"2026-01-01T00:00:01Z"})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->elapsed, (Duration{2, 500'000'000}));
    EXPECT_EQ(s->planned, Duration::from_secs(1500));
    EXPECT_FALSE(read_open_segment(R"({"kind":"focus","elapsed":{"secs":1},"paused":false,)"
                                   R"("started_at":"2026-01-01T00:00:00Z","last_tick":"2026-01-01T00:00:01Z"})"));
}

TEST(TimerJson, NestingBeyond127LevelsFails) {
    auto nested = [](int depth) {
        return R"({"gap":)" + std::string(static_cast<size_t>(depth - 1), '[') + std::string(static_cast<size_t>(depth - 1), ']') + "}";
    };
    auto ok = read_machine(nested(127));
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().find("recursion limit"), std::string::npos) << ok.error();
    auto deep = read_machine(nested(128));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().find("recursion limit exceeded"), std::string::npos) << deep.error();
}

TEST(TimerJson, ProfilesReadWithTheirDefaultsAndRoundTrip) {
    auto p = read_timer_profile(
        R"({"id":"a","name":"A","durations":{"focus_secs":1500,"break_short_secs":300,"break_long_secs":900,)"
        R"("long_break_every":4},"autostart_break":true,"unknown":[{}]})");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->revision, "");
    EXPECT_FALSE(p->autostart_focus);
    EXPECT_EQ(p->custom_segment, default_custom_segment());
    EXPECT_FALSE(p->windows);
    std::string out;
    write_timer_profile(out, *p);
    EXPECT_TRUE(out.ends_with(R"("windows":null})")) << out;
    EXPECT_EQ(read_timer_profile(out).value(), *p);
    std::string again;
    write_timer_profile(again, read_timer_profile(out).value());
    EXPECT_EQ(again, out);

    auto without_break = read_timer_profile(
        R"({"id":"a","name":"A","durations":{"focus_secs":1500,"break_short_secs":300,"break_long_secs":900,)"
        R"("long_break_every":4}})");
    ASSERT_FALSE(without_break);
    EXPECT_TRUE(without_break.error().starts_with("missing field `autostart_break`")) << without_break.error();
    auto positional = read_timer_profile(R"(["a","A","",0,false])");
    ASSERT_FALSE(positional);
    EXPECT_TRUE(positional.error().starts_with("invalid length 5, expected struct TimerProfile with 10 elements"));

    EXPECT_FALSE(read_timer_profile(R"({"id":"a","name":"A","durations":[1500,300,900,4],"autostart_break":true,)"
                                    R"("custom_segment":null})"));
    EXPECT_FALSE(read_durations(R"({"focus_secs":1500,"break_short_secs":300,"break_long_secs":900,"long_break_every":256})"));
    auto input = durations_input_from_value(JsonValue::parse("[1500,300,900,256]"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->long_break_every, 256u);
    EXPECT_FALSE(durations_input_from_value(JsonValue::parse("[1500,300,900]")));

    auto w = read_windows_profile_access("{}");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->grace_secs, 2u);
    EXPECT_EQ(w->unknown_url_policy, UnknownUrlPolicy::skip);
    EXPECT_FALSE(read_optional_windows_access("null").value());
    EXPECT_FALSE(read_windows_profile_access(R"({"focus_sites":[null]})"));
    EXPECT_EQ(read_custom_segment("{}").value(), default_custom_segment());
    EXPECT_FALSE(read_optional_timer_profile("null").value());
}

TEST(TimerJson, ProfileReferenceIsNullWithoutAProfile) {
    std::string out;
    write_timer_profile_ref(out, std::nullopt);
    EXPECT_EQ(out, "null");
    EXPECT_EQ(timer_profile_ref_to_value(TimerProfileRef{"a", "b", "c"}).dump(), R"({"id":"a","name":"b","revision":"c"})");
}

TEST(TimerJson, SnapshotOfAnIdleMachineIsWrittenInItsOrder) {
    std::string out;
    write_timer_snapshot(out, build_timer_snapshot(new_machine(Durations{}, false, true)));
    EXPECT_EQ(out,
              R"({"timer_profile":null,"pending_profile":null,"custom_name":null,"custom_segment":{"enabled":false,)"
              R"("name":"Личное время","duration_secs":900,"after_stage":null,"autostart":true,"blocked_count":0},)"
              R"("mode":"scheduled","elapsed_secs":0,"sleep_paused":false,"active":false,"kind":null,"awaiting":null,)"
              R"("paused":false,"remaining_secs":0,"planned_secs":0,"task_id":null,"focus_streak":0,"chain":0,)"
              R"("chain_hold_secs":null,"chain_mended":false,"chain_lost":null,"hold_secs":300,"enforcement_active":false})");
    EXPECT_EQ(timer_snapshot_to_value(build_timer_snapshot(Machine{})).begin().key(), "active");
}
