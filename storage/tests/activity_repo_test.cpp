#include "storage/activity_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using orvane::core::ActivityContext;
using orvane::core::ActivityIdle;
using orvane::core::ActivityInterval;
using orvane::core::ActivityRunning;
using orvane::core::IdleReason;

namespace {

const ActivityContext kRunning = ActivityRunning{1};

struct ActivityTest : RepoTest {
    int64_t add(const char* from, const char* to, std::optional<std::string> exe, std::optional<std::string> app,
                std::optional<std::string> host = std::nullopt, bool idle = false, ActivityContext ctx = kRunning) {
        return ok(insert_activity_interval(store, ActivityInterval{exe, app, host, ctx, at(from), at(to), idle}));
    }
    // A row synchronised from another device.
    void add_foreign(const char* from, const char* to, const char* exe, const char* app) {
        ok(store.execute("INSERT INTO activity_intervals (id, device_id, started_at, ended_at, exe_path, app_name, is_idle) "
                         "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM activity_intervals), 'other', ?1, ?2, ?3, ?4, 0)",
                         from, to, exe, app));
    }
    const orvane::core::UtcTime from = at("2024-03-10T10:00:00Z"), to = at("2024-03-10T11:00:00Z");
};

}  // namespace

TEST_F(ActivityTest, IdleReasonIsStoredAndOnlyRunningRowsAreAttached) {
    const int64_t running = add("2024-03-10T10:00:00Z", "2024-03-10T10:05:00Z", "/usr/bin/code", "code");
    const int64_t paused = add("2024-03-10T10:05:00Z", "2024-03-10T10:06:00Z", "/usr/bin/code", "code", std::nullopt,
                               false, ActivityIdle{IdleReason::paused});
    const int64_t later = add("2024-03-10T11:00:00Z", "2024-03-10T11:05:00Z", "/usr/bin/code", "code");
    add_foreign("2024-03-10T10:10:00Z", "2024-03-10T10:20:00Z", "/x", "x");
    ok(store.execute("INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome) "
                     "VALUES (5, 'focus', 0, '2024-03-10T10:00:00Z', '2024-03-10T11:00:00Z', 'completed')"));
    EXPECT_EQ(ok(attach_activity_to_segment(store, 5, from, to)), 1);
    auto row = [&](int64_t id) {
        return *ok(store.query_row<std::optional<int64_t>, std::optional<std::string>, std::string>(
            "SELECT segment_id, idle_reason, device_id FROM activity_intervals WHERE id = ?1", id));
    };
    EXPECT_EQ(row(running), std::make_tuple(std::optional<int64_t>{5}, std::optional<std::string>{}, device));
    EXPECT_EQ(row(paused), std::make_tuple(std::optional<int64_t>{}, std::optional<std::string>{"paused"}, device));
    EXPECT_EQ(std::get<0>(row(later)), std::nullopt);
    EXPECT_EQ(count_rows("SELECT count(*) FROM activity_intervals WHERE device_id = 'other' AND segment_id IS NULL"), 1);
}

TEST_F(ActivityTest, SumsCountWholeRowsByStartAndSkipIdleOnes) {
    add("2024-03-10T10:00:00Z", "2024-03-10T10:10:00Z", "/usr/bin/code", "code");
    add("2024-03-10T10:50:00Z", "2024-03-10T11:30:00Z", "/usr/bin/code", "code", "docs.test");  // runs past the end
    add("2024-03-10T10:20:00Z", "2024-03-10T10:25:00Z", "/usr/bin/firefox", "firefox", "news.test");
    add("2024-03-10T10:30:00Z", "2024-03-10T10:45:00Z", "/usr/bin/firefox", "firefox", "news.test", true);  // idle
    add("2024-03-10T09:59:59Z", "2024-03-10T10:30:00Z", "/usr/bin/code", "code");  // before the window
    add_foreign("2024-03-10T10:00:00Z", "2024-03-10T10:01:40Z", "/usr/bin/code", "code");

    EXPECT_EQ(ok(active_seconds_between(store, from, to)), 600 + 2400 + 300 + 100);
    EXPECT_EQ(ok(exe_seconds_between(store, device, from, to)),
              (std::map<std::string, int64_t>{{"/usr/bin/code", 3000}, {"/usr/bin/firefox", 300}}));
    EXPECT_EQ(ok(exe_seconds_between(store, "other", from, to)), (std::map<std::string, int64_t>{{"/usr/bin/code", 100}}));
    EXPECT_EQ(ok(top_apps_between(store, from, to, 10)),
              (std::vector<NamedSeconds>{{"code", 3100}, {"firefox", 300}}));
    EXPECT_EQ(ok(top_apps_between(store, from, to, 1)).size(), 1u);
    EXPECT_EQ(ok(top_hosts_between(store, from, to, 10)),
              (std::vector<NamedSeconds>{{"docs.test", 2400}, {"news.test", 300}}));
}

TEST_F(ActivityTest, NegativeRowsNeverGiveANegativeSum) {
    ok(store.execute("INSERT INTO activity_intervals (id, device_id, started_at, ended_at, exe_path, app_name, is_idle, "
                     "idle_reason) VALUES (1, ?1, '2024-03-10T10:10:00Z', '2024-03-10T10:00:00Z', '/a', 'a', 0, NULL), "
                     "(2, ?1, '2024-03-10T10:20:00Z', '2024-03-10T10:10:00Z', '/a', 'a', 0, 'awaiting')",
                     device));
    EXPECT_EQ(ok(active_seconds_between(store, from, to)), 0);
    EXPECT_EQ(ok(exe_seconds_between(store, device, from, to)), (std::map<std::string, int64_t>{{"/a", 0}}));
    EXPECT_EQ(ok(top_apps_between(store, from, to, 5)), (std::vector<NamedSeconds>{{"a", 0}}));
    EXPECT_EQ(ok(idle_reason_seconds(store, from, to)), (std::vector<IdleReasonSeconds>{{"awaiting", 0, 0}}));
}

TEST_F(ActivityTest, IdleReasonSecondsClipToTheWindow) {
    const ActivityContext awaiting = ActivityIdle{IdleReason::awaiting};
    const ActivityContext none = ActivityIdle{IdleReason::no_session};
    // A 10-minute interval of which 4 minutes lie in the window.
    add("2024-03-10T09:54:00Z", "2024-03-10T10:04:00Z", "/a", "a", std::nullopt, false, awaiting);
    add("2024-03-10T10:10:00Z", "2024-03-10T10:20:00Z", "/a", "a", std::nullopt, true, awaiting);
    add("2024-03-10T10:55:00Z", "2024-03-10T11:30:00Z", "/a", "a", std::nullopt, true, none);
    add("2024-03-10T10:20:00Z", "2024-03-10T10:30:00Z", "/a", "a");                                       // a segment ran
    add("2024-03-10T11:00:00Z", "2024-03-10T11:10:00Z", "/a", "a", std::nullopt, false, awaiting);  // starts at the end
    EXPECT_EQ(ok(idle_reason_seconds(store, from, to)),
              (std::vector<IdleReasonSeconds>{{"awaiting", 240, 600}, {"no_session", 0, 300}}));
}

TEST_F(ActivityTest, RecentUsageIsThisDevicesAndCappedAtSixty) {
    for (int i = 0; i < 65; ++i) {
        const std::string path = "/opt/p" + std::to_string(i);
        ok(store.execute("INSERT INTO activity_intervals (id, device_id, started_at, ended_at, exe_path, app_name, is_idle) "
                         "VALUES (?1, ?2, '2024-03-10T10:00:00Z', datetime('2024-03-10T10:00:00Z', ?3), ?4, ?5, 0)",
                         100 + i, device, "+" + std::to_string(i + 1) + " seconds", path,
                         i == 64 ? std::nullopt : std::optional<std::string>("p")));
    }
    add_foreign("2024-03-10T10:00:00Z", "2024-03-10T12:00:00Z", "/opt/big", "big");
    add("2024-03-01T10:00:00Z", "2024-03-01T12:00:00Z", "/opt/old", "old");  // before `since`
    auto usage = ok(recent_exe_usage(store, device, at("2024-03-05T00:00:00Z")));
    ASSERT_EQ(usage.size(), 60u);
    // A path seen only without a program name comes without one.
    EXPECT_EQ(usage.front(), (ExeUsage{"/opt/p64", std::nullopt, 65}));
    EXPECT_EQ(usage.back().secs, 6);
}
