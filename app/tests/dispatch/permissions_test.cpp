// The full permission matrix: every application identifier against the three windows, the
// framework's commands, names that only look granted, remote pages and unknown windows.
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app/dispatch/commands_table.hpp"
#include "app/dispatch/permissions.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

// The 183 application commands, as the catalogue lists them.
constexpr std::string_view kAllNames = R"(
account_action account_guest_info apps_distracting_set apps_seen auth_confirm auth_delete_account
auth_login auth_logout auth_oauth_cancel auth_oauth_login auth_password_request auth_password_reset
auth_register auth_status bet_place boot_state chain_mend day_zone detox_allowed_set detox_apps detox_dismiss
detox_give_up detox_journal detox_preferences_set detox_preview detox_start detox_state draft_action
draft_context feedback_send fire_diary fire_guest fire_journal fire_sunset fire_teaser game_buy_freeze
game_buy_rank game_spend_token game_state habits_create habits_delete habits_list habits_mark
habits_marks habits_update keyboard_show launch_hint lists_create lists_delete lists_list lists_rename
lists_set_color look_state meadow_export_png meadow_seed meditation_dismiss meditation_give_up
meditation_hush meditation_journal meditation_speak meditation_start meditation_state mini_breath
mini_breath_open mini_expand mini_fit mini_hide mini_open notes_counts notes_create notes_delete
notes_export notes_from_task notes_get notes_inbox notes_keep notes_list notes_park notes_search
notes_set_body notes_set_list notes_set_pinned notes_set_reminder notes_set_task notes_set_title
notes_to_task notes_toggle_check notification_launch_action notifications_clear notifications_clear_all
notifications_list notifications_mark_read notifications_unread open_url overlay_dismiss
overlay_spend_token permit_explain permit_notifications permit_open permit_state profile_export_db
profile_get profile_set_avatar profile_set_name profile_set_title reminder_dismiss reminder_snooze
remote_focus_ready rules_add rules_icons rules_list rules_remove saved_views_action session_journal_save
settings_durations_get settings_durations_set settings_enforcement_get settings_enforcement_set
settings_get_all settings_set shared_action_status shelf_items shop_buy shop_pick shop_state shop_wish
stats_apps stats_break_secs stats_day stats_goal_hint stats_range stats_recompute_all stats_today
stats_violations sync_diagnostics sync_now sync_retry_rejected sync_status sync_wake task_context
tasks_complete tasks_create tasks_delete tasks_list tasks_list_done tasks_rename tasks_reorder
tasks_set_due_date tasks_set_estimate tasks_set_list tasks_set_notes tasks_set_priority
tasks_set_reminder tasks_step_add tasks_step_delete tasks_step_rename tasks_step_reorder
tasks_step_toggle tasks_uncomplete timer_conflict timer_correct timer_finish timer_history timer_next
timer_pause timer_pending timer_profiles_action timer_resolve_conflict timer_resume timer_set_task
timer_skip timer_snapshot timer_start timer_stop timer_switch timer_unplanned update_check
update_install update_open_downloads update_status update_wake usage_ingest window_bars
)";

const std::set<std::string> kMiniGranted = {
    "look_state", "meditation_state", "mini_breath_open", "mini_expand", "mini_fit", "mini_hide", "mini_open",
    "notes_park", "settings_durations_get", "settings_get_all", "timer_next", "timer_resume", "timer_snapshot",
    "timer_start", "window_bars"};
const std::set<std::string> kOverlayGranted = {"game_state",  "notes_park", "overlay_dismiss", "overlay_spend_token",
                                               "settings_get_all", "timer_stop"};

std::vector<std::string> all_names() {
    std::istringstream in{std::string(kAllNames)};
    std::vector<std::string> names;
    for (std::string n; in >> n;) names.push_back(n);
    return names;
}

TEST(DispatchPermissions, EveryIdentifierAgainstEveryWindow) {
    testing::TestApp t;
    const auto names = all_names();
    ASSERT_EQ(names.size(), 183u) << "counted the command names in kAllNames, expected the catalogue's 183";
    size_t grants[3] = {0, 0, 0};
    for (const std::string& name : names) {
        const bool expected[3] = {true, kMiniGranted.contains(name), kOverlayGranted.contains(name)};
        for (int w = 0; w < 3; ++w) {
            const std::string window(kWindowNames[w]);
            const auto refused = t.app->refusal({window, true}, name);
            EXPECT_EQ(!refused.has_value(), expected[w]) << name << " from " << window;
            if (refused) {
                EXPECT_EQ(*refused, "Command " + name + " not allowed by ACL");
            }
            grants[w] += expected[w];
        }
    }
    EXPECT_EQ(grants[1], 15u);
    EXPECT_EQ(grants[2], 6u);
    // The command table agrees with the catalogue name for name.
    std::vector<std::string> table;
    for (const CommandSpec& c : all_commands()) table.emplace_back(c.name);
    EXPECT_EQ(table, names);
}

TEST(DispatchPermissions, FrameworkCommandsAndGrantCounts) {
    testing::TestApp t;
    struct Case {
        std::string_view id;
        bool main, mini, overlay;
    };
    const Case cases[] = {
        {platform::kEventListen, true, true, true},
        {platform::kEventUnlisten, true, true, true},
        {platform::kWindowStartDragging, false, true, false},
        {platform::kClockPlace, false, true, false},
        {platform::kNotificationPermissionGranted, true, false, false},
        {platform::kNotificationRegisterListener, true, false, false},
        {"plugin:event|emit", false, false, false},
        {"plugin:window|toggle_maximize", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!t.app->refusal({"main", true}, c.id), c.main) << c.id;
        EXPECT_EQ(!t.app->refusal({"mini", true}, c.id), c.mini) << c.id;
        EXPECT_EQ(!t.app->refusal({"overlay", true}, c.id), c.overlay) << c.id;
    }
    const WindowCommandTable& table = t.app->context().authority.commands;
    EXPECT_EQ(table.allowed.size(), 189u);
    EXPECT_TRUE(table.denied.empty());
    size_t total = 0;
    for (const auto& [id, grants] : table.allowed) {
        total += grants.size();
        // One grant per window, in the order main, mini, overlay; every grant local.
        std::vector<std::string> order;
        for (const CommandGrant& g : grants) {
            ASSERT_EQ(g.windows.size(), 1u);
            EXPECT_TRUE(g.origin.local && g.webviews.empty() && !g.scope);
            order.push_back(g.windows[0]);
        }
        std::vector<std::string> sorted = order;
        std::sort(sorted.begin(), sorted.end());  // "main" < "mini" < "overlay"
        EXPECT_EQ(order, sorted) << id;
    }
    EXPECT_EQ(total, 214u);
}

TEST(DispatchPermissions, NamesThatOnlyLookGrantedAndForeignCallers) {
    testing::TestApp t;
    for (std::string_view name : {"Timer_start", "timer_start ", " timer_start", "timer-start", "allow-timer-start",
                                  "tasks_get", "timer_star", "", "settings_get_all\n"})
        EXPECT_EQ(t.app->refusal({"main", true}, name), "Command " + std::string(name) + " not allowed by ACL")
            << name;
    for (std::string_view window : {"Main", "main ", "", "tray", "settings"})
        EXPECT_TRUE(t.app->refusal({std::string(window), true}, "settings_get_all")) << window;
    // A page the program does not serve is refused everything, in every window.
    for (std::string_view window : kWindowNames) {
        EXPECT_TRUE(t.app->refusal({std::string(window), false}, "settings_get_all"));
        EXPECT_TRUE(t.app->refusal({std::string(window), false}, platform::kEventListen));
    }
}

TEST(DispatchPermissions, RefusalComesBeforeNotFound) {
    testing::TestApp t;
    // Granted to main without a body: not found from main, refused elsewhere.
    for (std::string_view name : {"detox_state", "meditation_speak"}) {
        EXPECT_EQ(t.call("main", std::string(name)).body, "Command " + std::string(name) + " not found");
        EXPECT_EQ(t.call("mini", std::string(name)).body, "Command " + std::string(name) + " not allowed by ACL");
    }
    EXPECT_EQ(t.call("main", "tasks_get").body, "Command tasks_get not allowed by ACL");
    EXPECT_EQ(t.call("mini", "overlay_dismiss").body, "Command overlay_dismiss not allowed by ACL");
}

TEST(DispatchPermissionsManifest, TwoPermissionsPerCommandInByteOrder) {
    const ManifestTable manifests = build_manifests();
    ASSERT_EQ(manifests.begin()->first, kAppManifestKey);
    const Manifest& m = manifests.at(std::string(kAppManifestKey));
    EXPECT_FALSE(m.default_set);
    EXPECT_TRUE(m.permission_sets.empty());
    ASSERT_EQ(m.permissions.size(), 366u);
    std::vector<const Permission*> walk;
    for (const auto& [id, p] : m.permissions) {
        EXPECT_EQ(id, p.identifier);
        EXPECT_EQ(id.find('_'), std::string::npos) << id;
        EXPECT_GE(id.size(), 13u);
        EXPECT_LE(id.size(), 32u);
        walk.push_back(&p);
    }
    EXPECT_EQ(walk[0]->identifier, "allow-account-action");
    EXPECT_EQ(walk[182]->identifier, "allow-window-bars");
    EXPECT_EQ(walk[183]->identifier, "deny-account-action");
    EXPECT_EQ(walk[365]->identifier, "deny-window-bars");
    const Permission& allow = m.permissions.at("allow-window-bars");
    EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{"window_bars"});
    EXPECT_TRUE(allow.commands_denied.empty());
    const Permission& deny = m.permissions.at("deny-window-bars");
    EXPECT_TRUE(deny.commands_allowed.empty());
    EXPECT_EQ(deny.commands_denied, std::vector<std::string>{"window_bars"});
    EXPECT_FALSE(m.permissions.contains("allow-window_bars"));
    auto pos = [&](const char* id) { return std::distance(m.permissions.begin(), m.permissions.find(id)); };
    EXPECT_LT(pos("allow-habits-mark"), pos("allow-habits-marks"));
    EXPECT_LT(pos("allow-tasks-list"), pos("allow-tasks-list-done"));
}

TEST(DispatchPermissions, ExportListsEachWindowsGrants) {
    const Json j = permissions_by_window(build_window_command_table());
    EXPECT_EQ(j["main"].size(), 187u);
    EXPECT_EQ(j["mini"].size(), 19u);
    EXPECT_EQ(j["overlay"].size(), 8u);
    EXPECT_EQ(j["overlay"][0], "game_state");
}

}  // namespace
}  // namespace orvane::app
