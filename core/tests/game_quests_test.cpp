#include <gtest/gtest.h>

#include "core/gamification/quests.hpp"

using namespace orvane::core;

namespace {

std::vector<std::string> codes_of(const std::vector<NewQuest>& qs) {
    std::vector<std::string> out;
    for (const auto& q : qs) out.push_back(q.code);
    return out;
}

const NewQuest* by_code(const std::vector<NewQuest>& qs, std::string_view code) {
    for (const auto& q : qs)
        if (q.code == code) return &q;
    return nullptr;
}

QuestPickFacts quiet() {
    QuestPickFacts f;
    f.parked_thoughts = 5;  // park_thoughts not offered
    return f;
}

}  // namespace

TEST(GameQuests, OfferOrderAndExclusions) {
    const std::vector<std::string> none;
    EXPECT_EQ(codes_of(quest_texts(quiet(), 4, 3, none)), (std::vector<std::string>{"clean_day", "hit_goal", "no_skips"}));
    const std::vector<std::string> base3 = {"clean_day", "hit_goal", "no_skips"};
    EXPECT_TRUE(quest_texts(quiet(), 4, 3, base3).empty());

    QuestPickFacts all;
    all.daily_average = 3;
    all.morning_average = 1;
    all.top_target = "site.test";
    all.oldest_open_task = OldestOpenTask{42, 9};
    all.parked_thoughts = 0;
    all.completed_practices = 2;
    EXPECT_EQ(codes_of(quest_texts(all, 4, 3, none)),
              (std::vector<std::string>{"morning_focus", "avoid_top", "close_stale"}));
    EXPECT_EQ(quest_texts(all, 4, 100, none).size(), 8u);
    EXPECT_EQ(codes_of(quest_texts(all, 4, 4, none)).back(), "park_thoughts");
    const std::vector<std::string> first3 = {"morning_focus", "avoid_top", "close_stale"};
    EXPECT_EQ(codes_of(quest_texts(all, 4, 3, first3)),
              (std::vector<std::string>{"park_thoughts", "breathe_breaks", "clean_day"}));
    EXPECT_TRUE(quest_texts(all, 4, 0, none).empty());

    QuestPickFacts two = quiet();
    two.daily_average = 3;
    two.morning_average = 1;
    two.top_target = "site.test";
    EXPECT_EQ(codes_of(quest_texts(two, 4, 3, none)),
              (std::vector<std::string>{"morning_focus", "avoid_top", "clean_day"}));
}

TEST(GameQuests, OfferConditions) {
    const std::vector<std::string> none;
    struct Case {
        double daily, morning;
        bool offered;
    } mornings[] = {{3, 1, true}, {3, 1.5, false}, {0.9, 0, false}, {1, 0, true}, {5, 2, false}, {4.1, 1.9, true}};
    for (const auto& c : mornings) {
        QuestPickFacts f = quiet();
        f.daily_average = c.daily;
        f.morning_average = c.morning;
        EXPECT_EQ(by_code(quest_texts(f, 4, 8, none), "morning_focus") != nullptr, c.offered)
            << c.daily << " " << c.morning;
    }
    QuestPickFacts stale = quiet();
    stale.oldest_open_task = OldestOpenTask{1, 6};
    EXPECT_FALSE(by_code(quest_texts(stale, 4, 8, none), "close_stale"));
    QuestPickFacts thoughts;
    thoughts.parked_thoughts = 2;
    EXPECT_TRUE(by_code(quest_texts(thoughts, 4, 8, none), "park_thoughts"));
    thoughts.parked_thoughts = 3;
    EXPECT_FALSE(by_code(quest_texts(thoughts, 4, 8, none), "park_thoughts"));
    QuestPickFacts breath = quiet();
    EXPECT_FALSE(by_code(quest_texts(breath, 4, 8, none), "breathe_breaks"));
    breath.completed_practices = 1;
    EXPECT_TRUE(by_code(quest_texts(breath, 4, 8, none), "breathe_breaks"));
}

TEST(GameQuests, TitlesTargetsAndRewards) {
    const std::vector<std::string> none;
    QuestPickFacts f;
    f.daily_average = 3;
    f.morning_average = 0;
    f.top_target = "xn--bcher-kva.test";
    f.oldest_open_task = OldestOpenTask{-17, 7};
    f.completed_practices = 1;
    auto qs = quest_texts(f, 6, 8, none);
    ASSERT_EQ(qs.size(), 8u);
    struct Case {
        const char *code, *title, *title_en;
        uint32_t target;
        QuestReward reward;
        std::optional<std::string> target_text;
    } cases[] = {
        {"morning_focus", "4 отрезка до 14:00", "4 focus blocks by 14:00", 4, QuestReward::token(), {}},
        {"avoid_top", "Ни одного захода: bücher.test", "Not a single visit: bücher.test", 6, QuestReward::token(),
         "xn--bcher-kva.test"},
        {"close_stale", "Закрыть задачу, висящую 7 дней", "Close the task that has waited 7 days", 1,
         QuestReward::experience(30), "-17"},
        {"park_thoughts", "3 мысли в парковку в фокусе за день", "3 thoughts parked during focus over the day", 3,
         QuestReward::token(), {}},
        {"breathe_breaks", "Подышать в 2 перерывах", "Breathe during 2 breaks", 2, QuestReward::experience(15), {}},
        {"clean_day", "Дневная цель без единого нарушения", "Daily goal without a single violation", 6,
         QuestReward::experience(50), {}},
        {"hit_goal", "Выполнить дневную цель: 6 отрезков", "Hit the daily goal: 6 focus blocks", 6,
         QuestReward::token(), {}},
        {"no_skips", "Дневная цель, не пропустив ни одного перерыва", "Daily goal without skipping a single break", 6,
         QuestReward::experience(20), {}},
    };
    for (size_t i = 0; i < 8; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(qs[i], (NewQuest{c.code, c.title, c.title_en, c.target_text, c.target, c.reward})) << c.code;
    }
    EXPECT_EQ(quest_reward_kind_text(qs[0].reward), "token");
    EXPECT_EQ(quest_reward_amount(qs[0].reward), 1);
    EXPECT_EQ(quest_reward_kind_text(qs[2].reward), "xp");
    EXPECT_EQ(quest_reward_amount(qs[2].reward), 30);

    // Goal 0 counts as 1; the task age takes the Russian plural.
    QuestPickFacts low;
    low.daily_average = 1;
    auto one = quest_texts(low, 0, 8, none);
    EXPECT_EQ(by_code(one, "morning_focus")->title, "1 отрезок до 14:00");
    EXPECT_EQ(by_code(one, "morning_focus")->title_en, "1 focus block by 14:00");
    EXPECT_EQ(by_code(one, "morning_focus")->target_value, 1u);
    EXPECT_EQ(by_code(one, "hit_goal")->title, "Выполнить дневную цель: 1 отрезок");
    EXPECT_EQ(by_code(one, "hit_goal")->title_en, "Hit the daily goal: 1 focus block");
    EXPECT_EQ(by_code(one, "no_skips")->target_value, 1u);
    for (auto [goal, word] : {std::pair{2u, "2 отрезка"}, {5u, "5 отрезков"}, {21u, "21 отрезок"}})
        EXPECT_EQ(by_code(quest_texts(low, goal, 8, none), "hit_goal")->title, std::string("Выполнить дневную цель: ") + word);
    for (auto [age, tail] : {std::pair{21u, "21 день"}, {22u, "22 дня"}, {11u, "11 дней"}}) {
        QuestPickFacts s = quiet();
        s.oldest_open_task = OldestOpenTask{5, age};
        EXPECT_EQ(by_code(quest_texts(s, 4, 8, none), "close_stale")->title,
                  std::string("Закрыть задачу, висящую ") + tail);
    }
    QuestPickFacts app = quiet();
    app.top_target = "/usr/bin/Game.EXE";
    EXPECT_EQ(by_code(quest_texts(app, 4, 8, none), "avoid_top")->title_en, "Not a single visit: Game");
    app.top_target = "C:\\Games\\play.exe";
    EXPECT_EQ(by_code(quest_texts(app, 4, 8, none), "avoid_top")->title, "Ни одного захода: play");
}

TEST(GameQuests, Progress) {
    QuestProgressFacts day;
    day.completed = 4;
    day.completed_before_14 = 2;
    day.parked_in_focus = 3;
    day.break_practices = 1;
    day.closed_tasks = {7, -3};
    QuestProgressFacts dirty = day;
    dirty.violations = true;
    dirty.skipped_breaks = 1;
    dirty.target_visits = 2;
    struct Case {
        const char* code;
        uint32_t target;
        std::optional<std::string_view> text;
        const QuestProgressFacts* facts;
        QuestProgress want;
    } cases[] = {
        {"hit_goal", 4, {}, &day, {4, true}},
        {"hit_goal", 5, {}, &day, {4, false}},
        {"no_skips", 4, {}, &day, {4, true}},
        {"no_skips", 0, {}, &day, {4, true}},
        {"no_skips", 4, {}, &dirty, {0, false}},
        {"avoid_top", 4, "site.test", &day, {4, true}},
        {"avoid_top", 4, "site.test", &dirty, {0, false}},
        {"clean_day", 6, {}, &day, {4, false}},
        {"clean_day", 4, {}, &dirty, {0, false}},
        {"close_stale", 1, "7", &day, {1, true}},
        {"close_stale", 1, "-3", &day, {1, true}},
        {"close_stale", 1, "+7", &day, {1, true}},
        {"close_stale", 1, "8", &day, {0, false}},  // closed on another day
        {"close_stale", 1, {}, &day, {0, false}},
        {"morning_focus", 2, {}, &day, {2, true}},
        {"morning_focus", 3, {}, &day, {2, false}},
        {"park_thoughts", 3, {}, &day, {3, true}},
        {"breathe_breaks", 2, {}, &day, {1, false}},
        {"unknown", 1, {}, &day, {0, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(quest_progress(c.code, c.target, c.text, *c.facts), c.want) << c.code;

    QuestProgressFacts empty;
    EXPECT_EQ(quest_progress("no_skips", 0, {}, empty), (QuestProgress{0, false}));
}

TEST(GameQuests, StrictTaskIds) {
    struct Case {
        const char* text;
        std::optional<int64_t> id;
    } cases[] = {
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", {}},
        {"", {}},
        {"+", {}},
        {"-", {}},
        {" 42", {}},
        {"42 ", {}},
        {"4x2", {}},
        {"--4", {}},
        {"0x10", {}},
        {"1e3", {}},
        {"٤٢", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_quest_task_id(c.text), c.id) << c.text;
}
