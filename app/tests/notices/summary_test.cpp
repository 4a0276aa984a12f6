// The day and week summary notices: texts in both languages, links, spans and the top offender.
#include <gtest/gtest.h>

#include "app/notices/summary.hpp"
#include "app/tests/support/counting_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::CountingDb;
using orvane::app::testing::must;

namespace {

struct SummaryDb : CountingDb {
    void day_row(core::Date d, uint32_t completed, uint32_t violations, uint32_t quality, int64_t xp) {
        must(store.execute("INSERT INTO day_stats (date, focus_secs, completed_focus, aborted_focus, violations_count, "
                           "quality_score, xp_earned, tokens_spent, computed_at) "
                           "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, 0, '2026-01-01T00:00:00Z')",
                           core::format_date(d), int64_t{completed} * 1500, completed, violations, quality, xp));
    }
    void use(core::UtcTime start, int64_t secs, std::optional<std::string> app, std::optional<std::string> host) {
        must(store.execute("INSERT INTO activity_intervals (id, device_id, started_at, ended_at, app_name, url_host, "
                           "is_idle) VALUES (?1, 'dev1', ?2, ?3, ?4, ?5, 0)",
                           next_id++, storage::utc_text(start), storage::utc_text(core::add_secs(start, secs)), app,
                           host));
    }
    void hit(core::UtcTime ts, std::string_view kind, std::string_view target) {
        must(store.execute("INSERT INTO violations (id, device_id, ts, kind, target, action_taken, penalty_xp) "
                           "VALUES (?1, 'dev1', ?2, ?3, ?4, 'returned', 5)",
                           next_id++, storage::utc_text(ts), kind, target));
    }
};

const core::Date kDay{2026, 3, 6};

TEST(NoticesDaySummary, BodyTitleLinkAndAction) {
    SummaryDb db;
    db.day_row(kDay, 3, 0, 87, 45);
    auto today = summary::day_summary_notice(false, db.store, kDay, false);
    ASSERT_TRUE(today);
    EXPECT_EQ(today->kind, "day_summary");
    EXPECT_EQ(today->title, "Итог дня");
    EXPECT_EQ(today->body, "3 отрезка · без нарушений · качество 87 · +45 XP");
    EXPECT_EQ(today->link, "2026-03-06:3:0:87:45");
    EXPECT_TRUE(today->record_once);
    EXPECT_TRUE(today->toast);
    EXPECT_FALSE(today->urgent);
    EXPECT_FALSE(today->bell_only);
    EXPECT_EQ(dump_json(write_notice(*today)),
              R"({"kind":"day_summary","title":"Итог дня","body":"3 отрезка · без нарушений · качество 87 · +45 XP",)"
              R"("link":"2026-03-06:3:0:87:45","tone":"info","actions":[{"label":"К статистике","command":null,)"
              R"("args":null,"view":"results","hint":{"kind":"stats","value":"day:2026-03-06"},"primary":false}]})");

    auto yesterday = summary::day_summary_notice(true, db.store, kDay, true);
    ASSERT_TRUE(yesterday);
    EXPECT_EQ(yesterday->title, "Yesterday");
    EXPECT_EQ(yesterday->link, "yesterday:2026-03-06");
    EXPECT_EQ(yesterday->body, "3 focus blocks · no violations · quality 87 · +45 XP");
    EXPECT_EQ(yesterday->actions.at(0).label, "To statistics");
}

TEST(NoticesDaySummary, WordsAndTheDaysWithNothingToTell) {
    struct Case {
        uint32_t done, violations, quality;
        int64_t xp;
        const char* ru;
        const char* en;
    };
    const Case cases[] = {
        {1, 0, 40, 0, "1 отрезок · без нарушений · качество 40", "1 focus block · no violations · quality 40"},
        {21, 1, 50, -5, "21 отрезок · 1 нарушение · качество 50", "21 focus blocks · 1 violation · quality 50"},
        {22, 2, 50, 0, "22 отрезка · 2 нарушения · качество 50", "22 focus blocks · 2 violations · quality 50"},
        {11, 5, 50, 0, "11 отрезков · 5 нарушений · качество 50", "11 focus blocks · 5 violations · quality 50"},
        {12, 0, 50, 0, "12 отрезков · без нарушений · качество 50", "12 focus blocks · no violations · quality 50"},
    };
    for (const auto& c : cases) {
        SummaryDb db;
        db.day_row(kDay, c.done, c.violations, c.quality, c.xp);
        EXPECT_EQ(summary::day_summary_notice(false, db.store, kDay, false)->body, c.ru);
        EXPECT_EQ(summary::day_summary_notice(true, db.store, kDay, false)->body, c.en);
    }
    SummaryDb db;
    EXPECT_FALSE(summary::day_summary_notice(false, db.store, kDay, false));  // no row
    db.day_row(kDay, 0, 4, 0, 0);
    EXPECT_FALSE(summary::day_summary_notice(false, db.store, kDay, false));  // violations alone
}

TEST(NoticesWeekSummary, SpansAcrossMonthsAndWithinOne) {
    EXPECT_EQ(summary::week_span(false, {2026, 3, 30}, {2026, 4, 5}), "30 марта – 5 апреля");
    EXPECT_EQ(summary::week_span(false, {2026, 4, 6}, {2026, 4, 12}), "6–12 апреля");
    EXPECT_EQ(summary::week_span(true, {2025, 12, 29}, {2026, 1, 4}), "29 December – 4 January");
    EXPECT_EQ(summary::week_span(true, {2026, 12, 7}, {2026, 12, 13}), "7–13 December");
}

TEST(NoticesWeekSummary, LastFullWeekBestDayAndOffender) {
    SummaryDb db;
    const core::Date monday{2026, 4, 6};
    db.day_row({2026, 4, 7}, 4, 1, 60, 0);   // Tuesday
    db.day_row({2026, 4, 9}, 4, 0, 60, 0);   // Thursday: the tie goes to the later day
    db.day_row({2026, 4, 11}, 2, 0, 60, 0);
    db.day_row({2026, 4, 13}, 9, 0, 60, 0);  // the next week does not count
    // A program stored by path, 30 s of use and three hits.
    for (unsigned day : {7u, 8u, 9u}) db.hit(db.at({2026, 4, day}, 10), "app", "C:\\Games\\Game.exe");
    db.hit(db.at({2026, 4, 9}, 11), "site", "news.test");
    db.use(db.at({2026, 4, 7}, 10), 30, "game.exe", std::nullopt);

    // Any day of the following week asks for the same week.
    for (core::Date asked : {core::Date{2026, 4, 13}, core::Date{2026, 4, 19}}) {
        auto n = summary::week_summary_notice(false, db.store, asked);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->kind, "week_summary");
        EXPECT_EQ(n->title, "Неделя 6–12 апреля");
        EXPECT_EQ(n->body, "10 отрезков · лучший день — четверг · главный нарушитель game — 3 раза");
        EXPECT_EQ(n->link, "2026-04-06");
        EXPECT_EQ(n->actions.at(0).hint->value, "week:2026-04-06");
    }
    auto en = summary::week_summary_notice(true, db.store, {2026, 4, 15});
    ASSERT_TRUE(en);
    EXPECT_EQ(en->title, "Week of 6–12 April");
    EXPECT_EQ(en->body, "10 focus blocks · best day — Thursday · top offender game — 3 times");

    // With 90 minutes of use the minutes are named instead of the hits.
    db.use(db.at(monday, 9), 5400, "C:\\Games\\GAME.exe", std::nullopt);
    EXPECT_EQ(summary::week_summary_notice(false, db.store, {2026, 4, 13})->body,
              "10 отрезков · лучший день — четверг · главный нарушитель game — 1 ч 30 мин");
}

TEST(NoticesWeekSummary, NothingWithoutFocusAndNoOffenderWithoutViolations) {
    SummaryDb db;
    EXPECT_FALSE(summary::week_summary_notice(false, db.store, {2026, 4, 13}));
    db.day_row({2026, 4, 8}, 0, 3, 0, 0);
    EXPECT_FALSE(summary::week_summary_notice(false, db.store, {2026, 4, 13}));
    db.day_row({2026, 4, 10}, 1, 0, 50, 0);
    auto n = summary::week_summary_notice(false, db.store, {2026, 4, 13});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->body, "1 отрезок · лучший день — пятница · без нарушений");
}

}  // namespace
