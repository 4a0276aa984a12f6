#include <gtest/gtest.h>

#include "app/settings/settings_read.hpp"
#include "app/tests/support/test_app.hpp"
#include "core/pomodoro_json.hpp"
#include "storage/settings_repo.hpp"

using namespace orvane;
using namespace orvane::app;

namespace {

struct SettingsDb {
    std::filesystem::path dir = app::testing::temp_dir("settings-read");
    storage::Store store = std::move(*storage::open_store(dir / "s.db"));
    ~SettingsDb() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void set(const char* k, const std::string& v) { ASSERT_TRUE(storage::set_setting(store, k, v)); }
};

}  // namespace

TEST(SettingsTimerSettings, DurationsOutOfRangeCountAsMissing) {
    SettingsDb db;
    EXPECT_EQ(load_durations(db.store).value(), core::Durations{});
    struct Case {
        const char* key;
        const char* value;
        core::Durations expected;
    } cases[] = {
        {"focus_secs", "+3000", {3000, 300, 900, 4}},
        {"focus_secs", "59", {1500, 300, 900, 4}},
        {"focus_secs", "14401", {1500, 300, 900, 4}},
        {"break_short_secs", "60", {1500, 60, 900, 4}},
        {"break_long_secs", "14400", {1500, 300, 14400, 4}},
        {"break_long_secs", "9e2", {1500, 300, 900, 4}},
        {"long_break_every", "12", {1500, 300, 900, 12}},
        {"long_break_every", "13", {1500, 300, 900, 4}},
        {"long_break_every", "0", {1500, 300, 900, 4}},
    };
    for (const auto& c : cases) {
        SettingsDb one;
        one.set(c.key, c.value);
        EXPECT_EQ(load_durations(one.store).value(), c.expected) << c.key << "=" << c.value;
    }
    db.set("work_to_min", "+1080");
    EXPECT_EQ(setting_u32(db.store, "work_to_min", 1440), 1080u);
    db.set("work_to_min", "-1");
    EXPECT_EQ(setting_u32(db.store, "work_to_min", 1440), 1440u);
    EXPECT_EQ(setting_u32(db.store, "missing", 7), 7u);
}

TEST(SettingsTimerSettings, BreakAutostartAndCustomSegment) {
    SettingsDb db;
    EXPECT_TRUE(autostart_break_on(db.store));
    db.set("autostart_break", "OFF");
    EXPECT_TRUE(autostart_break_on(db.store));
    db.set("autostart_break", "off");
    EXPECT_FALSE(autostart_break_on(db.store));

    EXPECT_EQ(load_custom_segment(db.store), core::default_custom_segment());
    core::CustomSegment mine = core::default_custom_segment();
    mine.enabled = true;
    mine.name = "Прогулка";
    mine.duration_secs = 1200;
    std::string text;
    core::write_custom_segment(text, mine);
    db.set("custom_segment", text);
    EXPECT_EQ(load_custom_segment(db.store), mine);
    mine.duration_secs = 30;  // readable but invalid
    text.clear();
    core::write_custom_segment(text, mine);
    db.set("custom_segment", text);
    EXPECT_EQ(load_custom_segment(db.store), core::default_custom_segment());
    db.set("custom_segment", "{not json");
    EXPECT_EQ(load_custom_segment(db.store), core::default_custom_segment());
}
