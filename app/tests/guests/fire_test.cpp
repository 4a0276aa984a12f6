// Guests at the fire in process: the admission at a completed focus, the arrival 20 s into the
// break, the fled guest, the forgiving cooldown practice, the reset, both languages; the picture's
// data-address checks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/cmd/fire/fire.hpp"
#include "app/guests/guests.hpp"
#include "app/notices/watcher_pass.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/timer/timer.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/guests_repo.hpp"
#include "storage/meditation_repo.hpp"
#include "storage/violations_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;
using orvane::app::testing::answer_json;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

struct FireApp : TestApp {
    FireApp() : TestApp(false) {
        clock.set(utc("2026-03-02T09:00:00Z"));
        auto ok = run_setup(*app);
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
    }
    StateGuard state() { return lock_state(*app->state()); }
    int64_t count(const char* sql) {
        auto n = state()->store->query_value<int64_t>(sql);
        return n && *n ? **n : -1;
    }
    Json answer(const char* command, const char* args = "{}") {
        return answer_json(call("main", command, args), command);
    }
    // One watcher pass at `at`: the timer advanced, then the guest step.
    void pass_at(core::UtcTime at) {
        clock.set(at);
        auto s = state();
        ASSERT_TRUE(advance_timer(*app, *s, at).has_value());
        EXPECT_EQ(fire::record_guest_visit(*s, at), std::nullopt);
    }
    // Runs the focus to its end in 30 s passes, then makes sure the break runs; the break's start.
    core::UtcTime focus_then_break(bool start = true) {
        if (start) answer("timer_start");
        core::UtcTime at = clock.now_utc();
        for (int i = 0; i < 200; ++i) {
            const auto snap = core::build_timer_snapshot(state()->machine);
            if (!(snap.active && snap.kind == core::SegmentKind::focus)) break;
            pass_at(at = core::add_secs(at, 30));
        }
        const auto snap = core::build_timer_snapshot(state()->machine);
        if (!(snap.active && snap.kind == core::SegmentKind::break_short)) answer("timer_next");
        auto s = state();
        EXPECT_EQ(core::build_timer_snapshot(s->machine).kind, core::SegmentKind::break_short);
        return s->machine.current ? s->machine.current->started_at : clock.now_utc();
    }
    void violation_at(const char* when) {
        auto s = state();
        auto ok = storage::insert_violation(*s->store, utc(when), std::nullopt,
                                            core::ActivityTarget{core::TargetKind::site, "x.example"}, "overlay", 0);
        ASSERT_TRUE(ok) << ok.error().text();
    }
};

TEST(FireGuests, TheGuestArrivesTwentySecondsIntoTheBreakNotNineteen) {
    FireApp t;
    const core::UtcTime brk = t.focus_then_break();
    EXPECT_TRUE(t.state()->pending_guest.has_value());
    EXPECT_EQ(t.answer("fire_guest"), Json(nullptr)) << "a pending guest is not at the fire yet";

    t.pass_at(core::add_secs(brk, 19));
    EXPECT_EQ(t.count("SELECT count(*) FROM guests"), 0);
    t.pass_at(core::add_secs(brk, 20));
    EXPECT_EQ(t.count("SELECT count(*) FROM guests"), 1);
    EXPECT_EQ(t.count("SELECT count(*) FROM guests WHERE segment_id = (SELECT id FROM segments WHERE kind = 'focus')"), 1);

    const Json guest = t.answer("fire_guest");
    ASSERT_TRUE(guest.is_object());
    std::string keys;
    for (auto it = guest.begin(); it != guest.end(); ++it) keys += (keys.empty() ? "" : " ") + it.key();
    EXPECT_EQ(keys, "code title variant variant_title first_species first_variant fact");
    EXPECT_TRUE(guest["first_species"].get<bool>());
    EXPECT_TRUE(guest["first_variant"].get<bool>());
    const core::GuestSpecies* species = core::find_guest_species(guest["code"].get<std::string>());
    ASSERT_NE(species, nullptr);
    // A clean focus with a chain of 0 brings a tier-1 species.
    EXPECT_EQ(species->tier, 1);
    EXPECT_EQ(guest["title"], std::string(species->name));
    EXPECT_FALSE(t.state()->pending_guest.has_value());
    ASSERT_EQ(t.state()->guest_news.size(), 1u);

    // The language switch changes the texts at the next ask, not the guest.
    t.state()->english = true;
    const Json en = t.answer("fire_guest");
    EXPECT_EQ(en["code"], guest["code"]);
    EXPECT_EQ(en["title"], std::string(species->name_en));
    EXPECT_EQ(en["variant_title"], std::string(fire::variant_title(fire::variant_or_base(en["variant"].get<std::string>()),
                                                                    core::Language::English)));
    EXPECT_EQ(en["first_species"], true);

    // The next focus empties the fire (a start while the session runs starts nothing).
    t.answer("timer_switch", R"({"kind":"focus"})");
    EXPECT_EQ(t.answer("fire_guest"), Json(nullptr));
}

static notices::PassFacts facts_at(core::UtcTime now) {
    notices::PassFacts f;
    f.now = now;
    f.minute = 600;
    return f;
}

TEST(FireGuests, TheArrivalIsAnnouncedByTheSamePassAndOnlyOnce) {
    FireApp t;
    const core::UtcTime brk = t.focus_then_break();
    t.pass_at(core::add_secs(brk, 20));
    notices::PassMarks marks;
    notices::PassNotices pass;
    {
        auto s = t.state();
        pass = notices::gather_pass_notices(*s, marks, facts_at(core::add_secs(brk, 20)));
        EXPECT_TRUE(s->guest_news.empty()) << "drained by the pass that announced it";
    }
    ASSERT_TRUE(pass.news.has_value());
    ASSERT_EQ(pass.news->guests.size(), 1u);
    const Json guest = pass.news->guests[0];
    EXPECT_EQ(guest["first_species"], true);
    const Json fire = t.answer("fire_guest");
    EXPECT_EQ(guest["code"], fire["code"]);
    // The bell's day digest carries it.
    const Json bell = t.answer("notifications_list");
    const std::string text = bell.dump();
    const size_t first = text.find("У костра гость — ");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("У костра гость — ", first + 1), std::string::npos) << "once: " << text;
    EXPECT_NE(text.find("day_digest"), std::string::npos) << text;

    notices::PassNotices next;
    {
        auto s = t.state();
        next = notices::gather_pass_notices(*s, marks, facts_at(core::add_secs(brk, 21)));
    }
    EXPECT_TRUE(!next.news || next.news->guests.empty()) << "announced once";
}

TEST(FireGuests, StartingAFocusInsteadOfTheBreakDropsTheGuest) {
    FireApp t;
    t.focus_then_break();
    ASSERT_TRUE(t.state()->pending_guest.has_value());
    t.answer("timer_stop");
    EXPECT_FALSE(t.state()->pending_guest.has_value());
    t.answer("timer_start");
    t.pass_at(core::add_secs(t.clock.now_utc(), 60));
    EXPECT_EQ(t.count("SELECT count(*) FROM guests"), 0);
}

TEST(FireGuests, ViolationsScareTheGuestAndACooldownPracticeForgivesOne) {
    struct Case {
        const char* name;
        int violations;
        bool cooldown;
        bool comes;
        const char* mood;  // while the focus runs, after the violations
    } cases[] = {
        {"two violations", 2, false, true, "wary"},
        {"three violations", 3, false, false, "fled"},
        {"three and a cooldown practice", 3, true, true, "wary"},
    };
    for (const auto& c : cases) {
        FireApp t;
        t.answer("timer_start");
        for (int i = 0; i < c.violations; ++i) t.violation_at("2026-03-02T09:05:00Z");
        if (c.cooldown) {
            auto s = t.state();
            auto ok = storage::insert_meditation_session(
                *s->store, storage::MeditationSession{"box", "cooldown", "completed", 60, utc("2026-03-02T09:06:00Z"),
                                                      utc("2026-03-02T09:07:00Z")});
            ASSERT_TRUE(ok) << ok.error().text();
        }
        // The timer ticks on meanwhile: a silent stretch of minutes reads as sleep and ends the session.
        for (core::UtcTime at = utc("2026-03-02T09:00:30Z"); at.secs <= utc("2026-03-02T09:08:00Z").secs;
             at = core::add_secs(at, 30))
            t.pass_at(at);
        EXPECT_EQ(t.answer("timer_pending")["visitor"], c.mood) << c.name;
        const core::UtcTime brk = t.focus_then_break(false);
        EXPECT_EQ(t.state()->pending_guest.has_value(), c.comes) << c.name;
        EXPECT_EQ(t.state()->guest_fled, !c.comes) << c.name;
        if (!c.comes) {
            EXPECT_EQ(t.answer("timer_pending")["visitor"], "fled") << c.name;
        }
        t.pass_at(core::add_secs(brk, 30));
        EXPECT_EQ(t.count("SELECT count(*) FROM guests"), c.comes ? 1 : 0) << c.name;
        if (c.comes) {
            // A focus that was not clean caps the tier at 2.
            const auto* s = core::find_guest_species(t.answer("fire_guest")["code"].get<std::string>());
            ASSERT_NE(s, nullptr);
            EXPECT_LE(s->tier, 2) << c.name;
        }
    }
}

TEST(FireGuests, AStoredVisitOfTheSegmentAnnouncesNothingAndAStorageErrorKeepsTheGuest) {
    FireApp t;
    const core::UtcTime brk = t.focus_then_break();
    {
        auto s = t.state();
        ASSERT_TRUE(s->store->exec("CREATE TEMP TRIGGER no_guests BEFORE INSERT ON guests "
                                   "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
        t.clock.set(core::add_secs(brk, 25));
        ASSERT_TRUE(advance_timer(*t.app, *s, t.clock.now_utc()).has_value());
        const auto error = fire::record_guest_visit(*s, t.clock.now_utc());
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("disk is full"), std::string::npos);
        EXPECT_TRUE(s->pending_guest.has_value()) << "the guest waits for the next pass";
        ASSERT_TRUE(s->store->exec("DROP TRIGGER temp.no_guests"));
        // Meanwhile the segment got its guest from elsewhere.
        ASSERT_TRUE(storage::insert_guest(*s->store, s->pending_guest->segment_id, "hedgehog", "base", t.clock.now_utc()));
    }
    t.pass_at(core::add_secs(brk, 30));
    EXPECT_FALSE(t.state()->pending_guest.has_value());
    EXPECT_TRUE(t.state()->guest_news.empty());
    EXPECT_EQ(t.answer("fire_guest"), Json(nullptr));
}

TEST(FireGuests, MoodsByUnforgivenViolations) {
    struct Case {
        int64_t violations;
        bool cooldown;
        fire::GuestMood mood;
    } cases[] = {
        {0, false, fire::GuestMood::calm}, {0, true, fire::GuestMood::calm},  {1, false, fire::GuestMood::calm},
        {2, false, fire::GuestMood::wary}, {2, true, fire::GuestMood::calm},  {3, false, fire::GuestMood::fled},
        {3, true, fire::GuestMood::wary},  {4, true, fire::GuestMood::fled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fire::guest_mood(c.violations, c.cooldown), c.mood) << c.violations << " " << c.cooldown;
}

TEST(FireMeadowPicture, DataAddressChecksInTheirOrder) {
    const std::string png = "iVBORw0KGgo=";  // the eight signature bytes
    struct Case {
        std::string url;
        std::string error;  // empty: accepted
    } cases[] = {
        {"data:image/jpeg;base64,/9j/4AAQ", "картинка поляны: нужен PNG"},
        {"data:image/png;base64", "картинка поляны: нужен PNG"},
        {"data:image/png;base64,", "картинка поляны: внутри не PNG"},
        {"data:image/png;base64," + std::string(8'388'609, '!'), "картинка поляны: слишком большая"},
        {"data:image/png;base64,iVBORw0KGgo", "картинка поляны: битые данные"},
        {"data:image/png;base64,iVBORw0KGg==", "картинка поляны: внутри не PNG"},  // seven bytes
        {"data:image/png;base64,iVBO=w0KGgo=", "картинка поляны: битые данные"},
        {"data:image/png;base64,iVBORw0KGgp=", "картинка поляны: битые данные"},
        {"data:image/png;base64,AAAAAAAAAAA=", "картинка поляны: внутри не PNG"},
        {"data:image/png;base64," + png, ""},
    };
    for (const auto& c : cases) {
        auto got = fire::decode_png_data_url(c.url);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.url;
            EXPECT_EQ(*got, std::string("\x89PNG\r\n\x1a\n"));
        } else {
            ASSERT_FALSE(got) << c.url.substr(0, 40);
            EXPECT_EQ(got.error(), c.error) << c.url.substr(0, 40);
        }
    }
}

}  // namespace
