// The enforcement configuration rebuilt from the rules table and settings, or from a profile's
// policy alone; passes bought with tokens carried over until they end.
#include <gtest/gtest.h>

#include "app/enforcement/enforcement_config.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using testing::TestApp;

const core::UtcTime kNow = *core::parse_utc("2026-06-15T12:00:00Z");

core::ActivityTarget site(std::string host) { return {core::TargetKind::site, std::move(host)}; }

TEST(EnforcementConfig, GraceAndAddressPolicyFromTheSettings) {
    TestApp t(true);
    StateGuard state = lock_state(*t.app->state());
    const std::vector<std::pair<std::optional<std::string>, uint32_t>> graces = {
        {"030", 30}, {"+5", 5}, {" 5", 2}, {"-1", 2}, {"5s", 2}, {"4294967296", 2}, {"4294967295", 4294967295u},
        {"99", 99}, {"", 2}, {"+", 2}, {std::nullopt, 2},
    };
    for (const auto& [stored, want] : graces) {
        if (stored) ASSERT_TRUE(storage::set_setting(*state->store, "grace_secs", *stored));
        else ASSERT_TRUE(state->store->exec("DELETE FROM settings WHERE key = 'grace_secs'"));
        ASSERT_TRUE(reload_enforcement(*state, kNow));
        EXPECT_EQ(state->enforcement.grace_secs, want) << stored.value_or("<missing>");
    }
    for (const auto& [stored, want] : std::vector<std::pair<std::string, bool>>{
             {"block", true}, {"Block", false}, {"skip", false}, {" block", false}}) {
        ASSERT_TRUE(storage::set_setting(*state->store, "unknown_url_policy", stored));
        ASSERT_TRUE(reload_enforcement(*state, kNow));
        EXPECT_EQ(state->enforcement.block_unknown, want) << stored;
    }
}

TEST(EnforcementConfig, AProfilePolicyReplacesEveryRuleBuiltInOnesToo) {
    TestApp t(true);
    StateGuard state = lock_state(*t.app->state());
    ASSERT_TRUE(storage::set_setting(*state->store, "grace_secs", "9"));
    ASSERT_TRUE(reload_enforcement(*state, kNow));
    EXPECT_TRUE(core::match_target(state->rules, site("github.com"), kNow, false));  // a starter rule
    EXPECT_TRUE(std::ranges::find(state->rules.app_names, "explorer") != state->rules.app_names.end());

    core::WindowsProfileAccess empty;
    empty.grace_secs = 2;
    ASSERT_TRUE(rebuild_enforcement(*state, &empty, kNow));
    EXPECT_FALSE(core::match_target(state->rules, site("github.com"), kNow, false));
    EXPECT_TRUE(state->rules.app_names.empty());
    EXPECT_EQ(state->enforcement.grace_secs, 2u);
    EXPECT_FALSE(state->enforcement.block_unknown);

    core::WindowsProfileAccess own;
    own.grace_secs = 7;
    own.unknown_url_policy = core::UnknownUrlPolicy::block;
    own.focus_sites = {"example.org"};
    own.break_sites = {"news.example"};
    ASSERT_TRUE(rebuild_enforcement(*state, &own, kNow));
    EXPECT_TRUE(core::match_target(state->rules, site("example.org"), kNow, false));
    EXPECT_FALSE(core::match_target(state->rules, site("news.example"), kNow, false));
    EXPECT_TRUE(core::match_target(state->rules, site("news.example"), kNow, true));
    EXPECT_EQ(state->enforcement.grace_secs, 7u);
    EXPECT_TRUE(state->enforcement.block_unknown);

    // No profile in force: back to the table and the settings.
    ASSERT_TRUE(reload_enforcement(*state, kNow));
    EXPECT_TRUE(core::match_target(state->rules, site("github.com"), kNow, false));
    EXPECT_EQ(state->enforcement.grace_secs, 9u);
}

TEST(EnforcementConfig, PassesSurviveUntilTheirEndAndAFailedReadKeepsTheOldConfiguration) {
    TestApp t(true);
    StateGuard state = lock_state(*t.app->state());
    const core::UtcTime cap = core::add_secs(kNow, 86400);
    ASSERT_EQ(core::grant_timed_pass(state->rules, site("later.example"), 600, kNow, cap), 600);
    ASSERT_EQ(core::grant_timed_pass(state->rules, site("sooner.example"), 60, kNow, cap), 60);
    const core::UtcTime then = core::add_secs(kNow, 120);
    ASSERT_TRUE(reload_enforcement(*state, then));
    EXPECT_TRUE(core::match_target(state->rules, site("later.example"), then, false));
    EXPECT_FALSE(core::match_target(state->rules, site("sooner.example"), then, false));
    ASSERT_EQ(state->rules.passes.size(), 1u);

    ASSERT_TRUE(storage::set_setting(*state->store, "grace_secs", "4"));
    ASSERT_TRUE(reload_enforcement(*state, then));
    const core::RuleSet before = state->rules;
    ASSERT_TRUE(state->store->exec("DROP TABLE rules"));
    ASSERT_TRUE(storage::set_setting(*state->store, "grace_secs", "20"));
    auto failed = reload_enforcement(*state, then);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
    EXPECT_EQ(state->enforcement.grace_secs, 4u);
    EXPECT_EQ(state->rules.site_hosts, before.site_hosts);
    EXPECT_EQ(state->rules.passes, before.passes);
}

}  // namespace
}  // namespace orvane::app
