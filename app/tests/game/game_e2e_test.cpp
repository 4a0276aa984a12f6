// The game's commands through the built program's headless host on an empty data folder, in
// both languages: answers in their key order, refusals as texts, and nothing written by them.
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/store.hpp"

namespace orvane::app {
namespace {

std::string keys_of(const Json& object) {
    std::string out;
    for (auto it = object.begin(); it != object.end(); ++it) out += (out.empty() ? "" : " ") + it.key();
    return out;
}

constexpr const char* kRequests =
    R"({"id":"state","window":"overlay","cmd":"game_state"})"
    "\n"
    R"({"id":"look","window":"mini","cmd":"look_state"})"
    "\n"
    R"({"id":"shop","cmd":"shop_state"})"
    "\n"
    R"({"id":"buy","cmd":"shop_buy","args":{"code":"custom_title"}})"
    "\n"
    R"({"id":"retired","cmd":"shop_buy","args":{"code":"rank"}})"
    "\n"
    R"({"id":"spend","cmd":"game_spend_token","args":{"target":"news.test"}})"
    "\n"
    R"({"id":"overlay","window":"overlay","cmd":"overlay_spend_token","args":{}})"
    "\n"
    R"({"id":"bet","cmd":"bet_place","args":{"stake":3}})"
    "\n"
    R"({"id":"mend","cmd":"chain_mend"})"
    "\n"
    R"({"id":"title","cmd":"profile_set_title","args":{"title":"Капитан"}})"
    "\n"
    R"({"id":"pick","cmd":"shop_pick","args":{"code":"gold"}})"
    "\n"
    R"({"id":"wish","cmd":"shop_wish","args":{"code":"dawn"}})"
    "\n";

TEST(GameE2E, AnswersAndRefusalsOnAnEmptyFolderInBothLanguages) {
    struct Lang {
        const char* locale;
        std::map<std::string, std::string> refusals;
    } langs[] = {
        {"ru_RU.UTF-8",
         {{"buy", "нужно 15 жетонов, в кошельке 0"},
          {"retired", "Этот товар больше не продаётся. Прежние покупки сохранены."},
          {"spend", "жетон тратится только в перерыве"},
          {"overlay", "оверлей уже закрыт — открывать нечего"},
          {"bet", "Новые ставки больше не принимаются."},
          {"mend", "Этот товар больше не продаётся. Прежние покупки сохранены."},
          {"title", "сначала купите «Своё звание» в лавке"},
          {"pick", "это ещё не открыто"},
          {"wish", "это не продаётся — желать нечего"}}},
        {"en_US.UTF-8",
         {{"buy", "15 tokens needed, 0 in the wallet"},
          {"retired", "This item is no longer sold. Earlier purchases are kept."},
          {"spend", "a token can be spent only during a break"},
          {"overlay", "the overlay is already closed — nothing to open"},
          {"bet", "New bets are no longer accepted."},
          {"mend", "This item is no longer sold. Earlier purchases are kept."},
          {"title", "buy “Your own title” in the shop first"},
          {"pick", "this is not unlocked yet"},
          {"wish", "this is not for sale — nothing to wish for"}}},
    };
    for (const Lang& lang : langs) {
        const std::filesystem::path home = testing::temp_dir("game-e2e");
        const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()},
                                                     {"ORVANE_FAKE_LOCALE", lang.locale}};
        const auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, kRequests);
        EXPECT_EQ(done.code, 0) << done.err;
        auto by_id = testing::read_line_run(done.out).answers;
        const Json& state = by_id["state"]["ok"];
        EXPECT_EQ(keys_of(state),
                  "xp level level_gained level_needed tokens spent_this_break can_spend spend_hint streak quests "
                  "achievements unlocked allowance_secs useful_pack bet min_grant_secs chain_best title next_title "
                  "ladder look perks")
            << lang.locale;
        EXPECT_EQ(state["spend_hint"], lang.refusals.at("spend"));
        EXPECT_EQ(keys_of(by_id["look"]["ok"]), "focus break_short break_long custom frame portrait sun chime badge meadow");
        const Json& shop = by_id["shop"]["ok"];
        ASSERT_TRUE(shop.is_array() && !shop.empty()) << done.out;
        EXPECT_EQ(keys_of(shop[0]),
                  "code kind title hint price unlock unlock_hint owned active phases min_level wished retired");
        for (const auto& [id, text] : lang.refusals) EXPECT_EQ(by_id[id]["err"], text) << lang.locale << " " << id;

        auto store = storage::open_store(home / "app.orvane" / "guest.db");
        ASSERT_TRUE(store);
        EXPECT_EQ(**store->query_value<int64_t>("SELECT count(*) FROM token_ledger"), 0);
        EXPECT_EQ(**store->query_value<int64_t>(
                      "SELECT count(*) FROM settings WHERE key IN ('wish', 'custom_title', 'frame', 'portrait')"),
                  0);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
}

}  // namespace
}  // namespace orvane::app
