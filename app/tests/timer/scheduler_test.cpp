#include <gtest/gtest.h>

#include "app/timer/scheduler.hpp"
#include "core/date.hpp"

using namespace orvane;
using namespace orvane::app;

namespace {

core::Date date(const char* text) { return *core::parse_date(text); }

std::vector<std::optional<std::string>> dues(int today, int before, int later = 0) {
    std::vector<std::optional<std::string>> out;
    for (int i = 0; i < today; ++i) out.emplace_back("2024-03-11");
    for (int i = 0; i < before; ++i) out.emplace_back(i % 2 ? "2024-03-01" : "2024-03-10");
    for (int i = 0; i < later; ++i) out.emplace_back("2024-03-12");
    out.emplace_back(std::nullopt);
    return out;
}

}  // namespace

TEST(TimerMorningNotice, TaskReminderTextsAndPluralsInBothLanguages) {
    struct Case {
        bool english;
        int due, overdue;
        const char* title;
        const char* body;
    } cases[] = {
        {false, 1, 0, "Сегодня срок у 1 задачи", "Просроченных нет"},
        {true, 1, 0, "1 task due today", "Nothing overdue"},
        {false, 3, 2, "Сегодня срок у 3 задач", "2 просрочены"},
        {false, 11, 21, "Сегодня срок у 11 задач", "21 просрочена"},
        {false, 21, 5, "Сегодня срок у 21 задачи", "5 просрочено"},
        {true, 3, 1, "3 tasks due today", "1 overdue"},
        {false, 0, 5, "Просрочено 5 задач", "Срок прошёл, а задачи открыты"},
        {false, 0, 2, "Просрочены 2 задачи", "Срок прошёл, а задачи открыты"},
        {false, 0, 1, "Просрочена 1 задача", "Срок прошёл, а задачи открыты"},
        {true, 0, 1, "1 task overdue", "The due date has passed, but the tasks are still open"},
        {true, 0, 4, "4 tasks overdue", "The due date has passed, but the tasks are still open"},
    };
    for (const auto& c : cases) {
        auto n = task_reminder_notice(c.english, dues(c.due, c.overdue, 2), date("2024-03-11"));
        ASSERT_TRUE(n) << c.title;
        EXPECT_EQ(n->title, c.title);
        EXPECT_EQ(n->body, c.body) << c.title;
        EXPECT_EQ(n->kind, "morning");
        EXPECT_EQ(n->link, "2024-03-11");
        // The delivery keeps one per day: a digest cleared does not come back the same day.
        EXPECT_TRUE(n->record_once);
        ASSERT_EQ(n->actions.size(), 1u);
        EXPECT_EQ(n->actions[0].label, c.english ? "To tasks" : "К задачам");
        EXPECT_EQ(n->actions[0].view, "tasks");
        EXPECT_TRUE(n->actions[0].primary);
    }
    EXPECT_FALSE(task_reminder_notice(false, dues(0, 0, 3), date("2024-03-11")));
}

TEST(TimerMorningNotice, GateWaitsForTheThresholdAndAnActiveUser) {
    EXPECT_EQ(morning_threshold(480, 1080), 480u);
    EXPECT_EQ(morning_threshold(300, 1080), 360u);
    EXPECT_EQ(morning_threshold(600, 540), 360u);
    EXPECT_EQ(morning_threshold(0, 1440), 360u);

    MorningGate gate;
    const core::Date d = date("2024-03-11");
    auto s = morning_gate_step(gate, d, 7 * 60, 600, 360);  // idle for ten minutes
    EXPECT_TRUE(s.new_day);
    EXPECT_FALSE(s.run);
    s = morning_gate_step(gate, d, 7 * 60 + 1, 59, 360);
    EXPECT_FALSE(s.new_day);
    EXPECT_EQ(s.run, d);
    EXPECT_FALSE(morning_gate_step(gate, d, 8 * 60, 0, 360).run);  // once a day
    // Before the threshold nothing happens; a day missed while idle is not made up.
    const core::Date next = date("2024-03-12");
    EXPECT_FALSE(morning_gate_step(gate, next, 5 * 60, 0, 360).run);
    const core::Date after = date("2024-03-13");
    s = morning_gate_step(gate, after, 9 * 60, 0, 360);
    EXPECT_TRUE(s.new_day);
    EXPECT_EQ(s.run, after);
}

TEST(TimerAfterSegmentNotices, ParkedThoughtsAndEstimateOverrun) {
    Notice p = parked_notice(false, 3, date("2024-03-11"));
    EXPECT_EQ(p.kind, "parking");
    EXPECT_EQ(p.title, "В парковке 3 мысли");
    EXPECT_EQ(p.body, "Разобрать на перерыве?");
    EXPECT_EQ(p.link, "2024-03-11");
    ASSERT_EQ(p.actions.size(), 1u);
    EXPECT_EQ(p.actions[0].view, "notes");
    ASSERT_TRUE(p.actions[0].hint);
    EXPECT_EQ(p.actions[0].hint->value, "inbox");
    EXPECT_EQ(parked_notice(false, 1, date("2024-03-11")).title, "В парковке 1 мысль");
    EXPECT_EQ(parked_notice(false, 5, date("2024-03-11")).title, "В парковке 5 мыслей");
    EXPECT_NE(parked_notice(true, 1, date("2024-03-11")).title.find("1 thought"), std::string::npos);
    EXPECT_NE(parked_notice(true, 2, date("2024-03-11")).title.find("2 thoughts"), std::string::npos);

    Notice o = overrun_notice(false, 7, "Отчёт", 3, 2);
    EXPECT_EQ(o.title, "«Отчёт» — 3 отрезка из 2 по оценке");
    EXPECT_EQ(o.body, "Переоценить?");
    EXPECT_EQ(o.link, "7:2");
    EXPECT_EQ(o.actions[0].hint->value, "7");
    EXPECT_EQ(overrun_notice(false, 7, "Отчёт", 5, 2).title, "«Отчёт» — 5 отрезков из 2 по оценке");
    const std::string fifty(50, 'a');
    EXPECT_NE(overrun_notice(false, 7, fifty, 3, 2).title.find(std::string(40, 'a') + "…»"), std::string::npos);
    Notice en = overrun_notice(true, 7, "Report", 3, 2);
    EXPECT_NE(en.title.find("3 focus blocks"), std::string::npos) << en.title;
    EXPECT_EQ(overrun_notice(true, 7, "Report", 1, 0).title.find("отрезок"), std::string::npos);
}
