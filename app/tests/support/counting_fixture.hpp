// A profile database for the day-counting tests: a day zone, a clock reading, and short ways to
// put segments, violations, ledger rows and bets in as SQL.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/days/counting.hpp"
#include "app/ground/day.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"

namespace orvane::app::testing {

template <class T>
T must(std::expected<T, std::string> r) {
    if (!r) throw std::runtime_error(r.error());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}
template <class T>
T must(storage::Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

struct CountingDb {
    std::filesystem::path dir = temp_dir("count");
    storage::Store store = must(storage::open_store(dir / "guest.db"));
    int32_t zone = 0;
    int64_t next_id = 1;

    explicit CountingDb(int32_t zone_secs = 0) : zone(zone_secs) {
        must(storage::set_setting(store, "day_zone_secs", std::to_string(zone_secs)));
        load_day_zone(store);
    }
    ~CountingDb() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Local wall time of a date in the day zone.
    core::UtcTime at(core::Date d, int hour, int minute = 0, int second = 0) const {
        return core::add_secs(core::local_midnight(d, zone), hour * 3600 + minute * 60 + second);
    }

    void segment(std::string_view kind, std::string_view outcome, core::UtcTime start, int64_t secs,
                 std::optional<int64_t> task = std::nullopt, std::string_view device = "dev1") {
        must(store.execute("INSERT INTO segments (id, device_id, kind, task_id, planned_secs, started_at, ended_at, "
                           "outcome, worked_secs, mode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?5, 'scheduled')",
                           next_id++, device, kind, task, secs, storage::utc_text(start),
                           storage::utc_text(core::add_secs(start, secs)), outcome));
    }
    void focus(core::UtcTime start, std::string_view outcome = "completed", int64_t secs = 1500) {
        segment("focus", outcome, start, secs);
    }
    void violation(core::UtcTime ts, std::string_view target = "news.test") {
        must(store.execute("INSERT INTO violations (id, device_id, ts, kind, target, action_taken, penalty_xp) "
                           "VALUES (?1, 'dev1', ?2, 'site', ?3, 'returned', 5)",
                           next_id++, storage::utc_text(ts), target));
    }
    void xp(core::UtcTime ts, int64_t amount, std::string_view reason, std::optional<int64_t> ref = std::nullopt) {
        must(store.execute("INSERT INTO xp_events (ts, amount, reason, ref_id) VALUES (?1, ?2, ?3, ?4)",
                           storage::utc_text(ts), amount, reason, ref));
    }
    void tokens(core::UtcTime ts, int64_t delta, std::string_view reason, std::optional<int64_t> ref = std::nullopt) {
        must(store.execute("INSERT INTO token_ledger (ts, delta, reason, ref_id) VALUES (?1, ?2, ?3, ?4)",
                           storage::utc_text(ts), delta, reason, ref));
    }
    void bet(core::Date d, int64_t staked, uint32_t goal) {
        must(store.execute("INSERT INTO day_bets (date, staked, goal, placed_at) VALUES (?1, ?2, ?3, '2020-01-01T00:00:00Z')", core::format_date(d), staked,
                           goal));
    }
    int64_t count(std::string_view sql) { return must(storage::query_int(store, sql)); }
    std::string text(std::string_view sql) {
        auto v = must(store.query_value<std::optional<std::string>>(sql));
        return v && *v ? **v : std::string("<null>");
    }
};

}  // namespace orvane::app::testing
