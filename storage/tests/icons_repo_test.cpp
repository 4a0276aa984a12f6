#include "storage/icons_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

using IconsTest = RepoTest;

TEST_F(IconsTest, IconCacheKeepsItsThreeStates) {
    const auto now = at("2024-03-10T10:00:00Z");
    EXPECT_EQ(ok(get_app_icon(store, "notion")), std::nullopt);
    ok(put_app_icon(store, "notion", std::nullopt, now));
    EXPECT_EQ(ok(get_app_icon(store, "notion")), CachedIcon{});
    EXPECT_EQ(ok(get_app_icon(store, "Notion")), std::nullopt);  // stems are compared exactly

    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    ok(put_app_icon(store, "notion", std::span<const uint8_t>(png), at("2024-03-11T10:00:00Z")));
    EXPECT_EQ(ok(get_app_icon(store, "notion")), CachedIcon{png});
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT resolved_at FROM app_icons WHERE stem = 'notion'")),
              "2024-03-11T10:00:00Z");
    EXPECT_EQ(count_rows("SELECT count(*) FROM app_icons"), 1);
}

TEST_F(IconsTest, ExePathForAppTakesThisDevicesLatestIntervalIgnoringCase) {
    auto interval = [&](int id, const char* started, const char* exe, const char* app, const std::string& dev) {
        ok(store.execute("INSERT INTO activity_intervals (id, started_at, ended_at, exe_path, app_name, is_idle, device_id) "
                         "VALUES (?1, ?2, ?2, ?3, ?4, 0, ?5)",
                         id, started, exe ? std::optional<std::string>(exe) : std::nullopt, app, dev));
    };
    interval(1, "2024-03-10T10:00:00Z", "/opt/notion/old", "Notion", device);
    interval(2, "2024-03-10T11:00:00Z", "/opt/notion/new", "notion", device);
    interval(3, "2024-03-10T12:00:00Z", nullptr, "Notion", device);             // no path: skipped
    interval(4, "2024-03-10T13:00:00Z", "/phone/notion", "Notion", "other");  // another device
    interval(5, "2024-03-10T13:00:00Z", "/usr/bin/slack", "Slack", "other");
    EXPECT_EQ(ok(exe_path_for_app(store, "Notion")), "/opt/notion/new");
    EXPECT_EQ(ok(exe_path_for_app(store, "notion")), "/opt/notion/new");
    EXPECT_EQ(ok(exe_path_for_app(store, "slack")), std::nullopt);
}
