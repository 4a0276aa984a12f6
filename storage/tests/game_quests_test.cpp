#include <gtest/gtest.h>

#include "storage/game_repo.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using orvane::core::NewQuest;
using orvane::core::QuestReward;
using orvane::core::StreakState;

namespace {

NewQuest quest(const char* code, QuestReward reward = QuestReward::token(), uint32_t target = 3) {
    return {code, std::string("Задание ") + code, std::string("Quest ") + code, std::nullopt, target, reward};
}

struct QuestsTest : RepoTest {
    const std::string day = "2024-05-01";
    std::vector<std::string> codes(const std::string& date) {
        std::vector<std::string> out;
        for (const auto& q : ok(list_quests_for_date(store, date))) out.push_back(q.code);
        return out;
    }
};

}  // namespace

TEST_F(QuestsTest, InsertStoresRewardsAndKeepsTheFirstOfACode) {
    EXPECT_TRUE(ok(list_quests_for_date(store, day)).empty());
    NewQuest with_text = quest("focus_3", QuestReward::experience(40), 3);
    with_text.target_text = "3 фокуса";
    const std::vector<NewQuest> list{with_text, quest("no_spend"), quest("focus_3", QuestReward::token(), 9)};
    ok(insert_quest(store, day, list));
    ok(insert_quest(store, day, list));  // the day's list again: nothing changes
    ok(insert_quest(store, "2024-05-02", std::vector{quest("no_spend")}));

    auto quests = ok(list_quests_for_date(store, day));
    ASSERT_EQ(quests.size(), 2u);
    EXPECT_EQ(quests[0], (Quest{quests[0].id, day, "focus_3", "Задание focus_3", "Quest focus_3", 3, 0, false, "xp",
                                40, "3 фокуса"}));
    EXPECT_EQ(quests[1].reward_kind, "token");
    EXPECT_EQ(quests[1].reward_amount, 1);
    EXPECT_EQ(quests[1].target_text, std::nullopt);
    EXPECT_LT(quests[0].id, quests[1].id);
    EXPECT_EQ(quest_json(quests[1]).dump(),
              R"({"id":)" + std::to_string(quests[1].id) +
                  R"(,"date":"2024-05-01","code":"no_spend","title":"Задание no_spend","title_en":"Quest no_spend",)"
                  R"("target_value":3,"progress":0,"completed":false,"reward_kind":"token","reward_amount":1,)"
                  R"("target_text":null})");
}

TEST_F(QuestsTest, ProgressAndCompletionHappenOnce) {
    ok(insert_quest(store, day, std::vector{quest("focus_3")}));
    const int64_t id = ok(list_quests_for_date(store, day))[0].id;
    ok(set_quest_progress(store, id, 2));
    ok(set_quest_progress(store, 999, 2));  // no such quest: nothing changes, no error
    EXPECT_TRUE(ok(complete_quest(store, id, at("2024-05-01T12:00:00Z"))));
    EXPECT_FALSE(ok(complete_quest(store, id, at("2024-05-01T13:00:00Z"))));
    EXPECT_FALSE(ok(complete_quest(store, 999, at("2024-05-01T13:00:00Z"))));
    auto q = ok(list_quests_for_date(store, day))[0];
    EXPECT_EQ(q.progress, 2);
    EXPECT_TRUE(q.completed);
    EXPECT_EQ(count_rows("SELECT count(*) FROM quests WHERE completed_at = '2024-05-01T12:00:00Z'"), 1);
}

TEST_F(QuestsTest, ReplacingOpenQuestsKeepsCompletedOnesAndTheirCodes) {
    ok(insert_quest(store, day, std::vector{quest("a"), quest("b"), quest("c")}));
    ok(insert_quest(store, "2024-05-02", std::vector{quest("a")}));
    const int64_t b = ok(list_quests_for_date(store, day))[1].id;
    ASSERT_TRUE(ok(complete_quest(store, b, at("2024-05-01T12:00:00Z"))));
    ok(delete_open_quests_for_date(store, day, std::vector{quest("b", QuestReward::experience(9)), quest("d")}));
    EXPECT_EQ(codes(day), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(ok(list_quests_for_date(store, day))[0].reward_kind, "token");  // the completed one, unchanged
    EXPECT_EQ(codes("2024-05-02"), (std::vector<std::string>{"a"}));
}

TEST_F(QuestsTest, AchievementsUnlockOnceInOrder) {
    EXPECT_TRUE(ok(list_achievement_codes(store)).empty());
    EXPECT_TRUE(ok(unlock_achievement(store, "focus_100", at("2024-05-02T00:00:00Z"))));
    EXPECT_TRUE(ok(unlock_achievement(store, "streak_7", at("2024-05-01T00:00:00Z"))));
    EXPECT_TRUE(ok(unlock_achievement(store, "guests_5", at("2024-05-02T00:00:00Z"))));
    EXPECT_FALSE(ok(unlock_achievement(store, "streak_7", at("2024-06-01T00:00:00Z"))));
    EXPECT_EQ(ok(list_achievement_codes(store)), (std::vector<std::string>{"streak_7", "focus_100", "guests_5"}));
    EXPECT_EQ(count_rows("SELECT count(*) FROM achievements WHERE code = 'streak_7' AND unlocked_at LIKE '2024-05%'"), 1);
}

TEST_F(QuestsTest, StreakRowReadsZerosUntilWrittenAndThenWhatWasWritten) {
    EXPECT_EQ(ok(read_streak_state(store)), StreakState{});
    const StreakState states[] = {{4, 9, 2, orvane::core::Date{2024, 5, 1}}, {0, 9, 0, std::nullopt}};
    for (const auto& s : states) {
        ok(write_streak_state(store, s));
        EXPECT_EQ(ok(read_streak_state(store)), s);
    }
    EXPECT_EQ(count_rows("SELECT count(*) FROM streak_state"), 1);
    EXPECT_EQ(streak_state_json(states[0]).dump(), R"({"current":4,"best":9,"freezes":2,"last_counted":"2024-05-01"})");
    EXPECT_EQ(streak_state_json(states[1]).dump(), R"({"current":0,"best":9,"freezes":0,"last_counted":null})");
}

TEST_F(QuestsTest, StreakRowWithADamagedDateOrCounterReadsAsTheRulesSay) {
    ok(store.execute("INSERT INTO streak_state VALUES (1, 3, 5, 1, 'someday')"));
    EXPECT_EQ(ok(read_streak_state(store)), (StreakState{3, 5, 1, std::nullopt}));
    const std::tuple<int64_t, int64_t, int64_t> bad_counters[] = {{-1, 5, 1}, {3, int64_t{1} << 32, 1}, {3, 5, -2}};
    for (const auto& [current, best, freezes] : bad_counters) {
        SCOPED_TRACE(::testing::Message() << current << " " << best << " " << freezes);
        ok(store.execute("INSERT OR REPLACE INTO streak_state VALUES (1, ?1, ?2, ?3, NULL)", current, best, freezes));
        EXPECT_FALSE(read_streak_state(store));
    }
}
