#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "app/ground/day.hpp"
#include "app/tests/support/test_app.hpp"
#include "platform/fake/fake_clock.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"

using namespace orvane;
using namespace orvane::app;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }
core::Date date(const char* text) { return *core::parse_date(text); }

// Sets the computer's zone for one test and puts the old one back.
struct ZoneScope {
    std::optional<std::string> old;
    explicit ZoneScope(const char* tz) {
        if (const char* v = std::getenv("TZ")) old = v;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope() {
        if (old) setenv("TZ", old->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        reset_day_zone_for_tests();
    }
};

struct DayStore {
    std::filesystem::path dir = app::testing::temp_dir("day");
    storage::Store store = std::move(*storage::open_store(dir / "day.db"));
    ~DayStore() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

TEST(GroundDayZone, StoredTextsParseOnlyInTheirStrictForm) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {{"+3600", 3600},         {"03600", 3600},         {"-86399", -86399}, {"0", 0},
                 {"86400", std::nullopt}, {"-86400", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
                 {" 3600", std::nullopt}, {"3600.0", std::nullopt}, {"1e3", std::nullopt},
                 {"99999999999999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parse_day_zone(c.text), c.value) << c.text;
}

TEST(GroundDayZone, SeededOnceAndAnInvalidStoredValueKept) {
    ZoneScope zone("Europe/Berlin");
    platform::FakeClock clock;
    clock.set(utc("2024-07-01T12:00:00Z"));  // summer: +02:00
    {
        DayStore db;
        load_day_zone(db.store, clock);
        EXPECT_EQ(storage::get_setting(db.store, kDayZoneKey).value(), "7200");
        EXPECT_EQ(day_zone_offset(), 7200);
        // Winter comes: the stored summer offset stays.
        clock.set(utc("2024-12-01T12:00:00Z"));
        load_day_zone(db.store, clock);
        EXPECT_EQ(storage::get_setting(db.store, kDayZoneKey).value(), "7200");
        EXPECT_EQ(day_zone_offset(), 7200);
        // A value synchronised from another device takes effect at the next load.
        ASSERT_TRUE(storage::set_setting(db.store, kDayZoneKey, "-18000"));
        load_day_zone(db.store, clock);
        EXPECT_EQ(day_zone_offset(), -18000);
        EXPECT_EQ(day_zone_modifier(), "-18000 seconds");
    }
    {
        DayStore db;
        ASSERT_TRUE(storage::set_setting(db.store, kDayZoneKey, "3600.0"));
        load_day_zone(db.store, clock);  // winter: +01:00
        EXPECT_EQ(storage::get_setting(db.store, kDayZoneKey).value(), "3600.0");
        EXPECT_EQ(day_zone_offset(), 3600);
    }
}

TEST(GroundDayZone, DaysAreCutAtTheZonesMidnight) {
    ZoneScope zone("UTC");
    DayStore db;
    ASSERT_TRUE(storage::set_setting(db.store, kDayZoneKey, "10800"));
    load_day_zone(db.store);
    EXPECT_EQ(core::format_date(day_of(utc("2024-03-10T21:00:00Z"))), "2024-03-11");
    EXPECT_EQ(core::format_date(day_of(utc("2024-03-10T20:59:59Z"))), "2024-03-10");
    auto [s, e] = day_bounds(date("2024-03-11"));
    EXPECT_EQ(core::format_utc(s), "2024-03-10T21:00:00Z");
    EXPECT_EQ(core::format_utc(e), "2024-03-11T21:00:00Z");
    EXPECT_EQ(day_zone_modifier(), "+10800 seconds");
    platform::FakeClock clock;
    clock.set(utc("2024-03-10T22:00:00Z"));
    EXPECT_EQ(core::format_date(today(clock)), "2024-03-11");

    EXPECT_EQ(first_ended_day({{"2024-03-10", "2024-03-10T20:00:00Z"},
                               {"10.03.2024", "2030-01-01T00:00:00Z"},
                               {"2024-03-09", "2024-03-09T21:00:00Z"}}),
              date("2024-03-09"));
    EXPECT_EQ(first_ended_day({{"2024-03-10", "2024-03-10T20:00:00Z"}}), std::nullopt);
    auto days = distinct_days({utc("2024-03-10T22:00:00Z"), utc("2024-03-10T01:00:00Z"), utc("2024-03-10T23:00:00Z")});
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(*days.begin(), date("2024-03-10"));

    ASSERT_TRUE(storage::set_setting(db.store, kDayZoneKey, "-18000"));
    load_day_zone(db.store);
    EXPECT_EQ(core::format_date(day_of(utc("2024-03-11T04:59:59Z"))), "2024-03-10");
    EXPECT_EQ(day_zone_modifier(), "-18000 seconds");
    ASSERT_TRUE(storage::set_setting(db.store, kDayZoneKey, "0"));
    load_day_zone(db.store);
    EXPECT_EQ(day_zone_modifier(), "+0 seconds");
}

TEST(GroundDayZone, LocalMinutesAcrossClockChanges) {
    ZoneScope zone("Europe/Berlin");
    struct Case {
        const char* day;
        uint32_t minutes;
        const char* instant;
    } cases[] = {
        {"2024-03-31", 150, "2024-03-31T01:30:00Z"},  // 02:30 skipped: the instant of 03:30
        {"2024-10-27", 150, "2024-10-27T00:30:00Z"},  // 02:30 twice: the earlier
        {"2024-07-01", 540, "2024-07-01T07:00:00Z"},
        {"2024-01-01", 1440 + 60, "2024-01-02T00:00:00Z"},  // past midnight: the next date
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::format_utc(local_minute_instant(date(c.day), c.minutes)), c.instant) << c.day << " " << c.minutes;
}

TEST(GroundDayZone, WorkWindowIsCutToTheDay) {
    ZoneScope zone("Europe/Berlin");
    DayStore db;
    ASSERT_TRUE(storage::set_setting(db.store, kDayZoneKey, "3600"));
    load_day_zone(db.store);
    const core::Date d = date("2024-01-15");
    auto [s, e] = day_bounds(d);
    EXPECT_EQ(work_window_range(d, 0, 1440), std::make_pair(s, e));
    EXPECT_EQ(work_window_range(d, 0, 5000), std::make_pair(s, e));
    auto [a, b] = work_window_range(d, 540, 1080);
    EXPECT_EQ(core::format_utc(a), "2024-01-15T08:00:00Z");
    EXPECT_EQ(core::format_utc(b), "2024-01-15T17:00:00Z");
    auto [c, f] = work_window_range(d, 1080, 540);
    EXPECT_EQ(c, f);
    EXPECT_EQ(core::format_utc(c), "2024-01-15T17:00:00Z");
    EXPECT_EQ(work_window_range(d, 540, 2000).second, e);
    EXPECT_EQ(work_window_range(d, 1500, 2000), std::make_pair(e, e));
}
