#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct Settings : ::testing::Test {
    TempDir dir;
    Store s = ok(open_store(dir.file("p.db")));
    std::string device = *ok(get_setting(s, "device_id"));
    using Row = std::tuple<std::string, std::string, std::string>;
    Row row(const std::string& key) {
        return ok(s.query_row<std::string, std::string, std::string>(
                      "SELECT value, device_id, updated_at FROM settings WHERE key = ?1", key))
            .value_or(Row{"<none>", "", ""});
    }
};

}  // namespace

TEST_F(Settings, GetSetAndReadAll) {
    EXPECT_EQ(ok(get_setting(s, "language")), std::nullopt);
    ok(set_setting(s, "language", "en"));
    ok(set_setting(s, "Zeta", "z"));
    ok(set_setting(s, "\xd0\xb0", "cyrillic"));
    EXPECT_EQ(ok(get_setting(s, "language")), "en");
    auto all = ok(read_all_settings(s));
    std::vector<std::string> keys;
    for (auto& [k, v] : all) keys.push_back(k);
    // Byte order: upper case before lower case, UTF-8 lead bytes last.
    EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "device_id", "language", "\xd0\xb0"}));
}

TEST_F(Settings, SettingTheSameValueStampsAgain) {
    ok(s.exec("INSERT INTO settings (key, value, device_id, updated_at) VALUES ('daily_goal', '4', 'phone', '2000-01-01T00:00:00Z')"));
    ok(set_setting(s, "daily_goal", "4"));
    auto [value, dev, at] = row("daily_goal");
    EXPECT_EQ(value, "4");
    EXPECT_EQ(dev, device);
    EXPECT_GT(at, "2000-01-01T00:00:00Z");
    // A stamp ahead of the clock is kept.
    ok(s.exec("UPDATE settings SET updated_at = '2999-01-01T00:00:00Z' WHERE key = 'daily_goal'"));
    ok(set_setting(s, "daily_goal", "5"));
    EXPECT_EQ(std::get<2>(row("daily_goal")), "2999-01-01T00:00:00Z");
}

TEST_F(Settings, SeedingNeverOverwrites) {
    ok(seed_setting(s, "day_zone_secs", "10800"));
    EXPECT_EQ(row("day_zone_secs"), (Row{"10800", device, "1970-01-01T00:00:00Z"}));
    ok(s.exec("UPDATE settings SET value = '0', updated_at = 'x' WHERE key = 'day_zone_secs'"));
    const Row before = row("day_zone_secs");
    ok(seed_setting(s, "day_zone_secs", "3600"));
    EXPECT_EQ(row("day_zone_secs"), before);
}

TEST_F(Settings, DeviceIdIsMadeOnceAndKept) {
    EXPECT_TRUE(std::regex_match(device, std::regex("[0-9a-f]{16}")));
    EXPECT_EQ(ok(ensure_device_id(s)), device);
    std::set<std::string> made;
    for (const char* stored : {"", "0", "0000000000000000"}) {
        ok(s.execute("UPDATE settings SET value = ?1 WHERE key = 'device_id'", stored));
        auto id = ok(ensure_device_id(s));
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{16}"))) << id;
        EXPECT_EQ(ok(get_setting(s, "device_id")), id);
        made.insert(id);
    }
    EXPECT_EQ(made.size(), 3u);
    // Any other character makes a stored id valid, whatever its length.
    for (const char* stored : {"x", "00a", "not-hex-at-all-and-long"}) {
        ok(s.execute("UPDATE settings SET value = ?1 WHERE key = 'device_id'", stored));
        EXPECT_EQ(ok(ensure_device_id(s)), stored);
    }
    ok(s.exec("DELETE FROM settings WHERE key = 'device_id'"));
    EXPECT_EQ(ok(ensure_device_id(s)).size(), 16u);
}

TEST(SettingsKeys, LocalOnlyList) {
    std::set<std::string_view> unique(kLocalOnlySettingKeys.begin(), kLocalOnlySettingKeys.end());
    EXPECT_EQ(unique.size(), kLocalOnlySettingKeys.size());
    EXPECT_TRUE(is_local_only_setting("machine_state"));
    EXPECT_TRUE(is_local_only_setting("xp_v2_backfill"));
    EXPECT_FALSE(is_local_only_setting("daily_goal"));
    EXPECT_FALSE(is_local_only_setting("Machine_state"));
}
