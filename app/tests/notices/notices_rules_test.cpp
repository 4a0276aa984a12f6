// The notice texts and rules that need no storage: the prompt engine, the ending-soon warning,
// the finished-segment texts, achievement merging, the game builders and the reminder label.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/notices/engine.hpp"
#include "app/notices/game_notices.hpp"
#include "app/notices/pass.hpp"
#include "app/notices/reminders.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::notices;
using K = core::SegmentKind;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

NoticeFacts base_facts(const char* now = "2026-03-02T12:00:00Z") {
    NoticeFacts f;
    f.now = utc(now);
    f.today = core::Date{2026, 3, 2};
    return f;
}

std::vector<std::string> kinds(const std::vector<Notice>& ns) {
    std::vector<std::string> out;
    for (const auto& n : ns) out.push_back(n.kind);
    return out;
}

// A fixed local zone for the rules that read the system's clock.
struct InZone {
    std::string old;
    bool had = false;
    explicit InZone(const char* tz) {
        if (const char* v = std::getenv("TZ")) {
            old = v;
            had = true;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~InZone() {
        if (had)
            ::setenv("TZ", old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
};

}  // namespace

TEST(NoticeEngine, SleepTitlesAndBodies) {
    struct Case {
        std::optional<int64_t> previous_secs_ago;
        std::optional<K> closed;
        const char* title;
        const char* body;
    } cases[] = {
        {7200, K::focus, "Компьютер спал 2 ч", "Фокус не засчитан, сессия остановлена"},
        {std::nullopt, K::focus, "Компьютер спал", "Фокус не засчитан, сессия остановлена"},
        {30, K::custom, "Компьютер спал", "Перерыв прерван, сессия остановлена"},
        {600, std::nullopt, "Компьютер спал 10 минут", "Сессия остановлена"},
    };
    for (const auto& c : cases) {
        NoticeMarks m;
        NoticeFacts f = base_facts();
        if (c.previous_secs_ago) m.previous_pass = core::add_secs(f.now, -*c.previous_secs_ago);
        f.slept_stop = SleptStop{c.closed};
        auto out = notice_engine(m, f);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, "sleep");
        EXPECT_EQ(out[0].title, c.title);
        EXPECT_EQ(out[0].body, c.body);
        EXPECT_TRUE(out[0].urgent);
        ASSERT_EQ(out[0].actions.size(), 1u);
        EXPECT_EQ(out[0].actions[0].command, "timer_start");
        EXPECT_EQ(out[0].actions[0].args, (Json{{"taskId", nullptr}}));
        EXPECT_EQ(m.previous_pass, f.now);
    }
}

TEST(NoticeEngine, AwaitingWaitsForItsThresholdOncePerWait) {
    NoticeMarks m;
    NoticeFacts f = base_facts();
    f.active = true;
    f.awaiting = K::break_long;  // after a focus: five minutes
    f.last_kind = K::focus;
    f.awaiting_since = core::add_secs(f.now, -299);
    EXPECT_TRUE(notice_engine(m, f).empty());
    f.awaiting_since = core::add_secs(f.now, -300);
    auto out = notice_engine(m, f);
    ASSERT_EQ(kinds(out), std::vector<std::string>{"awaiting"});
    EXPECT_EQ(out[0].title, "Фокус кончился 5 минут назад");
    EXPECT_EQ(out[0].body, "Перерыв ещё не начат");
    EXPECT_EQ(out[0].actions[0].label, "Начать перерыв");
    EXPECT_EQ(out[0].actions[1].command, std::nullopt);
    EXPECT_TRUE(notice_engine(m, f).empty());
    // A long break's end waits its own length (15 minutes).
    f.awaiting = K::focus;
    f.last_kind = K::break_long;
    f.awaiting_since = core::add_secs(f.now, -899);
    EXPECT_TRUE(notice_engine(m, f).empty());
    f.now = core::add_secs(f.now, 1);
    out = notice_engine(m, f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Перерыв кончился 15 минут назад");
    EXPECT_EQ(out[0].actions[0].label, "Начать фокус");
}

TEST(NoticeEngine, IdleOncePerFocusSegmentNeverPaused) {
    NoticeMarks m;
    NoticeFacts f = base_facts();
    f.active = true;
    f.kind = K::focus;
    f.segment_number = 4;
    f.idle_secs = 299;
    EXPECT_TRUE(notice_engine(m, f).empty());
    f.idle_secs = 3600;
    f.paused = true;
    EXPECT_TRUE(notice_engine(m, f).empty());
    f.paused = false;
    auto out = notice_engine(m, f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Вы отошли на 5 минут");
    EXPECT_EQ(out[0].actions[0].command, "timer_pause");
    EXPECT_TRUE(notice_engine(m, f).empty());
    f.segment_number = 5;
    EXPECT_EQ(notice_engine(m, f).size(), 1u);
    f.segment_number.reset();  // resumed at start-up: no number, no prompt
    m.idle_segment.reset();
    EXPECT_TRUE(notice_engine(m, f).empty());
}

TEST(NoticeEngine, WorkWindowOnlyInThePassThatCrossesItsEnd) {
    const WorkWindow w = work_window(540, 1080);
    ASSERT_TRUE(w.has_window);
    EXPECT_FALSE(work_window(1080, 540).has_window);
    EXPECT_FALSE(work_window(0, 1440).has_window);
    NoticeMarks m;
    NoticeFacts f = base_facts();
    f.active = true;
    f.has_window = true;
    f.window_end = w.end;
    f.minute_now = 1081;  // the first pass after start: no previous minute
    EXPECT_TRUE(notice_engine(m, f).empty());
    m = {};
    f.minute_now = 1079;
    EXPECT_TRUE(notice_engine(m, f).empty());
    f.minute_now = 1080;
    auto out = notice_engine(m, f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Рабочее окно закрыто в 18:00");
    EXPECT_EQ(out[0].link, "2026-03-02");
    EXPECT_TRUE(out[0].record_once);
    m.previous_minute = 1079;
    EXPECT_TRUE(notice_engine(m, f).empty()) << "once a day";
}

TEST(NoticeEngine, BetRiskByMinutesLeft) {
    // Three blocks of 25 minutes with 5-minute breaks: 85 needed in all, 75 of focus.
    struct Case {
        uint32_t left;
        const char* body;
    } cases[] = {{85, nullptr}, {84, "До 18:00 успеете впритык"}, {75, "До 18:00 успеете впритык"},
                 {74, "До 18:00 уже не успеете"}, {0, "До 18:00 уже не успеете"}};
    for (const auto& c : cases) {
        NoticeMarks m;
        NoticeFacts f = base_facts();
        f.has_window = true;
        f.window_end = 1080;
        f.minute_now = 1080 - c.left;
        f.risk = bet::DayRiskFacts{};
        f.risk->bet_open = 1;
        f.risk->bet_needed = 3;
        auto out = notice_engine(m, f);
        if (!c.body) {
            EXPECT_TRUE(out.empty()) << c.left;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << c.left;
        EXPECT_EQ(out[0].title, "Чтобы взять ставку, нужно ещё 3 отрезка");
        EXPECT_EQ(out[0].body, c.body);
    }
}

TEST(NoticeEngine, StreakRiskAndHabits) {
    NoticeMarks m;
    NoticeFacts f = base_facts();
    f.has_window = true;
    f.window_end = 1080;
    f.minute_now = 1050;  // 30 minutes left
    f.risk = bet::DayRiskFacts{};
    f.risk->streak_days = 5;
    f.risk->quality = 39;
    f.risk->unmarked_habits = 2;
    auto out = notice_engine(m, f);
    ASSERT_EQ(kinds(out), (std::vector<std::string>{"streak_risk", "habits"}));
    EXPECT_EQ(out[0].title, "Серия 5 дней оборвётся");
    EXPECT_EQ(out[0].body, "День ещё не набрал качества — до конца окна 30 минут");
    EXPECT_EQ(out[1].title, "2 привычки без отметки");
    EXPECT_EQ(out[1].body, "До конца окна полчаса");
    EXPECT_FALSE(out[1].urgent);
    EXPECT_EQ(out[1].actions[0].view, "habits");
    EXPECT_TRUE(notice_engine(m, f).empty());

    // Counted, or good enough: no streak prompt; 45 minutes with a named habit.
    for (auto change : {+[](bet::DayRiskFacts& r) { r.counted_today = true; }, +[](bet::DayRiskFacts& r) { r.quality = 40; }}) {
        NoticeMarks fresh;
        NoticeFacts g = f;
        change(*g.risk);
        g.risk->unmarked_habits = 0;
        EXPECT_TRUE(notice_engine(fresh, g).empty());
    }
    NoticeMarks fresh;
    f.minute_now = 1035;
    f.risk->streak_days = 0;
    f.risk->top_habit = "Зарядка";
    f.risk->top_habit_streak = 21;
    out = notice_engine(fresh, f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body, "Серия «Зарядка» — 21 день");
}

TEST(NoticesEndingSoon, ThresholdsAndTexts) {
    EXPECT_FALSE(ending_soon_texts(false, K::focus, 180, 180, false)) << "a 180 s focus is never warned";
    EXPECT_FALSE(ending_soon_texts(false, K::focus, 181, 181, false));
    EXPECT_FALSE(ending_soon_texts(false, K::focus, 0, 1500, false));
    auto t = ending_soon_texts(false, K::focus, 180, 181, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title, "Фокус скоро кончится");
    EXPECT_EQ(t->body, "3 минуты — пора закругляться и дописывать начатое");
    EXPECT_EQ(ending_soon_texts(false, K::focus, 1, 1500, true)->body, "3 минуты — дальше длинный перерыв");
    EXPECT_EQ(ending_soon_texts(false, K::break_long, 60, 900, false)->title, "Отдых скоро кончится");
    EXPECT_FALSE(ending_soon_texts(false, K::break_short, 61, 300, false));
    EXPECT_FALSE(ending_soon_texts(false, K::custom, 10, 900, false));
    EXPECT_FALSE(ending_soon_texts(false, K::focus, 100, 0, false)) << "open-ended";
    EXPECT_EQ(ending_soon_texts(true, K::break_short, 60, 300, false)->title, "Break ends soon");
}

TEST(NoticesSegmentFinishedTexts, TitlesBodiesAndDetails) {
    SegmentFinished f{"focus", "break_short", true, {}, true};
    auto t = segment_finished_texts(false, f);
    EXPECT_EQ(t.title, "Фокус закончен");
    EXPECT_EQ(t.body, "Дальше короткий перерыв — начните его в «Лурвене»");
    f.awaiting = false;
    f.details = {{"bet", "Ставка сыграла", "+4 жетона", std::nullopt}, {"goal", "Норма взята", "6 из 6 · +25 XP", std::nullopt}};
    EXPECT_EQ(segment_finished_texts(false, f).body, "Идёт короткий перерыв\nСтавка сыграла — +4 жетона\nНорма взята — 6 из 6 · +25 XP");
    f.next.reset();
    EXPECT_EQ(segment_finished_texts(false, f).body, "Сессия остановлена") << "a stopped session has no detail lines";
    EXPECT_EQ(segment_finished_texts(false, SegmentFinished{"custom", "focus", false, {}, true}).title, "Отрезок закончен");
    EXPECT_EQ(segment_finished_texts(true, SegmentFinished{"focus", "focus", false, {}, true}).body, "Now: focus");
}

TEST(NoticesAchievementMerge, TwoFoldIntoOneAtTheFirstPlace) {
    std::vector<Notice> list;
    list.push_back(new_notice("bet", "Ставка сыграла", "+2 жетона"));
    Notice a = new_notice("achievement", "Достижение открыто", "«Ранняя птица» — 5 утр");
    a.subject = "Ранняя птица";
    Notice b = new_notice("achievement", "Достижение открыто", "без темы");
    list.push_back(a);
    list.push_back(new_notice("goal", "Норма взята", "6 из 6 · +25 XP"));
    list.push_back(b);
    auto merged = merge_achievement_notices(false, list);
    ASSERT_EQ(kinds(merged), (std::vector<std::string>{"bet", "achievement", "goal"}));
    EXPECT_EQ(merged[1].title, "Открыто 2 достижения");
    EXPECT_EQ(merged[1].body, "«Ранняя птица», без темы");
    EXPECT_EQ(merged[1].tone, "good");
    EXPECT_EQ(merge_achievement_notices(true, list)[1].title, "2 achievements unlocked");
    auto one = merge_achievement_notices(false, {a});
    EXPECT_EQ(one[0].body, a.body);
    // Details quote the subject.
    auto details = finished_details(false, {new_notice("level", "Новый уровень", "x"), a});
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].body, "«Ранняя птица»");
    // English quotes in English.
    EXPECT_EQ(finished_details(true, {a})[0].body, "“Ранняя птица”");
    EXPECT_EQ(merge_achievement_notices(true, list)[1].body, "“Ранняя птица”, без темы");
}

TEST(NoticesGameNotices, EnglishTextsQuoteTheEnglishWay) {
    std::vector<Notice> out;
    const core::AchievementDef* def = &core::achievement_definitions().front();
    achievement_notice(true, {*def}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Achievement unlocked");
    const core::AchievementDef en = core::achievement_texts(*def, core::Language::English);
    EXPECT_EQ(out[0].body, "“" + std::string(en.family_title) + "” — " + std::string(en.title));
    out.clear();
    achievement_notice(false, {*def}, out);
    const core::AchievementDef ru = core::achievement_texts(*def, core::Language::Russian);
    EXPECT_EQ(out[0].body, "«" + std::string(ru.family_title) + "» — " + std::string(ru.title));

    core::AchievementDef unknown;
    unknown.code = "nope";
    unknown.title = "Tasks";
    unknown.family_title = "10 things";
    out.clear();
    near_notice(true, {stats::NearAchievement{unknown, 9, 10}}, out);
    EXPECT_EQ(out[0].body, "“Tasks”: 9 of 10 things");
    out.clear();
    near_notice(false, {stats::NearAchievement{unknown, 9, 10}}, out);
    EXPECT_EQ(out[0].body, "«Tasks»: 9 из 10 things");
}

TEST(NoticesGameNotices, TextsOfTheBuilders) {
    std::vector<Notice> out;
    level_notice(false, {3, 4}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].body, "3 уровень · +1 жетон");
    EXPECT_EQ(out[1].link, "4");

    struct Bet {
        stats::BetNews bet;
        const char* title;
        const char* body;
    } bets[] = {{{true, 0, 0, 0}, "Ставка сыграла", "+0 жетонов"},
                {{true, -5, 0, 0}, "Ставка сыграла", "+0 жетонов"},
                {{false, 0, 0, 1}, "Ставка не сыграла", "0 из 1 отрезка"},
                {{false, 0, 5, 21}, "Ставка не сыграла", "5 из 21 отрезка"},
                {{false, 0, 2, 3}, "Ставка не сыграла", "2 из 3 отрезков"},
                {{false, 0, 2, 11}, "Ставка не сыграла", "2 из 11 отрезков"}};
    for (const auto& c : bets) {
        out.clear();
        bet_notice(false, c.bet, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].title, c.title);
        EXPECT_EQ(out[0].body, c.body);
        EXPECT_EQ(out[0].tone, c.bet.won ? "good" : "warn");
    }

    struct Streak {
        uint32_t days;
        const char* title;
        const char* body;
    } streaks[] = {{30, "Серия 30 дней!", "День засчитан · +10 XP"},
                   {31, "День засчитан", "Серия 31 день · +10 XP"},
                   {400, "Серия 400 дней!", "День засчитан · +10 XP"},
                   {366, "День засчитан", "Серия 366 дней · +10 XP"}};
    for (const auto& c : streaks) {
        out.clear();
        streak_notice(false, stats::StreakNews{c.days, 10}, out);
        EXPECT_EQ(out[0].title, c.title);
        EXPECT_EQ(out[0].body, c.body);
        EXPECT_EQ(out[0].link, std::to_string(c.days));
    }

    out.clear();
    quest_notice(false, {{"Три фокуса", "Three focuses", "xp", 30}, {"Жетон", "", "token", 1}}, out);
    EXPECT_EQ(out[0].body, "«Три фокуса» — +30 XP");
    EXPECT_EQ(out[1].body, "«Жетон» — +1 жетон");
    out.clear();
    quest_notice(true, {{"Три фокуса", "Three focuses", "xp", 30}, {"Жетон", "", "token", 1}}, out);
    EXPECT_EQ(out[0].body, "“Three focuses” — +30 XP");
    EXPECT_EQ(out[1].body, "“Жетон” — +1 token");

    nlohmann::ordered_json guest{{"code", "fox"}, {"title", "Лиса"}, {"variant", "red"}, {"variant_title", "рыжая"},
                                 {"fact", ""}, {"first_species", false}, {"first_variant", false}};
    out.clear();
    guest_notice(false, {guest}, out);
    EXPECT_EQ(out[0].title, "У костра гость — лиса");
    EXPECT_EQ(out[0].body, "рыжая, снова у костра");
    EXPECT_EQ(out[0].link, "fox");
    out.clear();
    guest["title"] = "Fox";
    guest["first_variant"] = true;
    guest_notice(true, {guest}, out);
    EXPECT_EQ(out[0].title, "A guest at the bonfire — Fox");

    out.clear();
    wish_notice(false, stats::AffordableWish{"no-such-good", "Фонарик", 12}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Накопили на «Фонарик»");
    EXPECT_EQ(out[0].body, "12 жетонов — можно купить");
    EXPECT_TRUE(out[0].record_once);
    ASSERT_EQ(out[0].actions.size(), 1u);
    EXPECT_EQ(out[0].actions[0].view, "results");
    EXPECT_EQ(write_notice(out[0])["actions"][0]["hint"], (Json{{"kind", "results"}, {"value", "shop"}}));

    out.clear();
    core::AchievementDef unknown;
    unknown.code = "nope";
    unknown.title = "10 штук";
    unknown.family_title = "Незнакомое";
    near_notice(false, {stats::NearAchievement{unknown, 9, 10}}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].bell_only);
    EXPECT_FALSE(out[0].toast);
    EXPECT_EQ(out[0].link, "nope");
}

TEST(NoticesReminderLabel, LinesAndCuts) {
    EXPECT_EQ(reminder_label(false, "Позвонить", "\n  \r\n\t Маме  \nпотом"), "Позвонить — Маме");
    EXPECT_EQ(reminder_label(false, "", ""), "Без названия");
    EXPECT_EQ(reminder_label(true, "", " "), "Untitled");
    EXPECT_EQ(reminder_label(false, "", "только текст"), "только текст");
    std::string eighty, eightyone;
    for (int i = 0; i < 80; ++i) eighty += "ж";
    eightyone = eighty + "ж";
    EXPECT_EQ(reminder_label(false, eighty, ""), eighty);
    std::string cut;
    for (int i = 0; i < 79; ++i) cut += "ж";
    EXPECT_EQ(reminder_label(false, eightyone, ""), cut + "…");
    // A cut ending in a space loses it before the ellipsis.
    std::string spaced(78, 'a');
    spaced += " bbbb";
    EXPECT_EQ(reminder_label(false, spaced, ""), std::string(78, 'a') + "…");
    // White space is Unicode's: a line of no-break and ideographic spaces is blank, and a cut
    // before an em space loses it too.
    EXPECT_EQ(reminder_label(false, "Позвонить", "\u00a0\u3000\n\u2003Маме\u00a0"), "Позвонить — Маме");
    EXPECT_EQ(reminder_label(false, std::string(78, 'a') + "\u2003bbbb", ""), std::string(78, 'a') + "…");
}

TEST(NoticesReminderNotice, LateSuffixOnlyPastTwoMinutes) {
    InZone zone("UTC0");
    storage::DueReminder due{7, "Отчёт", "", "2026-03-02T10:00:00Z"};
    auto on_time = reminder_notice(false, "task_reminder", due, utc("2026-03-02T10:02:00Z"));
    EXPECT_EQ(on_time.body, "Отчёт");
    EXPECT_EQ(on_time.link, "7");
    EXPECT_EQ(on_time.at, utc("2026-03-02T10:00:00Z"));
    EXPECT_TRUE(on_time.urgent);
    EXPECT_EQ(on_time.tone, "warn");
    auto late = reminder_notice(false, "task_reminder", due, utc("2026-03-02T10:02:01Z"));
    EXPECT_EQ(late.body, "Отчёт (было на 10:00)");
    due.remind_at = "not a time";
    EXPECT_EQ(reminder_notice(false, "note_reminder", due, utc("2026-03-02T10:02:01Z")).at, std::nullopt);
}

TEST(NoticesTomorrowAtNine, LocalDateAndDaylightSaving) {
    {
        InZone zone("UTC0");
        EXPECT_EQ(tomorrow_at_nine(utc("2026-03-02T23:30:00Z")), utc("2026-03-03T09:00:00Z"));
    }
    {
        InZone zone("Europe/Berlin");
        // 23:30 local (22:30 UTC) → 09:00 local next day, 9.5 hours later.
        EXPECT_EQ(tomorrow_at_nine(utc("2026-01-14T22:30:00Z")), utc("2026-01-15T08:00:00Z"));
        // Over the spring change the next 09:00 still exists once.
        EXPECT_EQ(tomorrow_at_nine(utc("2026-03-28T12:00:00Z")), utc("2026-03-29T07:00:00Z"));
    }
    {
        // A zone whose clocks skip 09:00 itself: 09:00–10:00 never happens.
        InZone zone("XST-8XDT-9,M3.5.0/9,M10.5.0/10");
        const core::UtcTime now = utc("2026-03-28T04:00:00Z");
        EXPECT_EQ(tomorrow_at_nine(now), core::add_secs(now, 86400));
    }
}
