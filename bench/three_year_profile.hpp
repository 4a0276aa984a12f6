// The synthetic three-year profile the day benchmarks share: about 20,000 segments, 300,000
// activity intervals and 5,000 violations over 1,096 days in a +03:00 day zone, from a fixed seed.
// ORVANE_BENCH_SMALL=1 makes it ten days.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "core/date.hpp"
#include "storage/repo_reads.hpp"
#include "storage/segments_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/stats_repo.hpp"
#include "storage/store.hpp"

namespace orvane::bench {

using storage::Store;

constexpr int32_t kZone = 3 * 3600;
constexpr int kFocusPerDay = 9;        // one of them open-ended
constexpr int kIntervalsPerFocus = 30;  // about 274 a day
constexpr int kViolationsPerDay = 5;
const core::Date kFirstDay{2022, 1, 1};

template <class T>
inline T must(storage::Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

struct Profile {
    std::filesystem::path dir;
    Store store;
    int days;

    static Profile make(int days) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        Profile p{tmpl, must(storage::open_store(std::filesystem::path(tmpl) / "profile.db")), days};
        p.fill();
        return p;
    }
    ~Profile() {
        if (!dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    Profile(std::filesystem::path d, Store s, int n) : dir(std::move(d)), store(std::move(s)), days(n) {}
    Profile(Profile&& o) noexcept : dir(std::exchange(o.dir, {})), store(std::move(o.store)), days(o.days) {}

    void fill() {
        const std::string device = must(storage::ensure_device_id(store));
        auto tx = must(storage::Transaction::begin(store));
        auto seg = must(store.prepare(
            "INSERT INTO segments (id, device_id, kind, task_id, planned_secs, started_at, ended_at, outcome, "
            "worked_secs, mode, group_id, group_finished) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
        auto act = must(store.prepare(
            "INSERT INTO activity_intervals (id, device_id, started_at, ended_at, exe_path, app_name, url_host, "
            "is_idle, segment_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
        auto vio = must(store.prepare(
            "INSERT INTO violations (id, device_id, ts, segment_id, kind, target, action_taken, penalty_xp) "
            "VALUES (?1, ?2, ?3, ?4, 'site', ?5, 'returned', 5)"));
        std::mt19937 rng(42);
        int64_t seg_id = 0, act_id = 0, vio_id = 0;
        for (int d = 0; d < days; ++d) {
            core::UtcTime t = core::add_secs(core::local_midnight(core::add_days(kFirstDay, d), kZone), 9 * 3600);
            for (int f = 0; f < kFocusPerDay; ++f) {
                const bool open = f == kFocusPerDay - 1;
                const int64_t len = open ? 2400 : 1500;
                const core::UtcTime end = core::add_secs(t, len);
                const char* outcome = open ? "manual_completed" : (rng() % 10 == 0 ? "aborted" : "completed");
                const std::optional<std::string> group =
                    open ? std::optional(storage::open_ended_group_id(device, t)) : std::nullopt;
                must(seg.bind_all(++seg_id, device, "focus", open ? 0 : 1500, storage::utc_text(t),
                                   storage::utc_text(end), outcome, len, open ? "open_ended" : "scheduled", group,
                                   open ? 1 : 0));
                must(seg.run());
                seg.reset();
                const int64_t focus_id = seg_id;
                core::UtcTime a = t;
                for (int i = 0; i < kIntervalsPerFocus; ++i) {
                    const int64_t alen = rng() % 8 == 0 ? 300 + rng() % 300 : 10 + rng() % 60;
                    const core::UtcTime b = core::add_secs(a, alen);
                    must(act.bind_all(++act_id, device, storage::utc_text(a), storage::utc_text(b), "/usr/bin/code",
                                       "code", rng() % 3 == 0 ? std::optional<std::string>("docs.test") : std::nullopt,
                                       rng() % 10 == 0, focus_id));
                    must(act.run());
                    act.reset();
                    a = b;
                }
                if (f < kViolationsPerDay) {
                    must(vio.bind_all(++vio_id, device, storage::utc_text(core::add_secs(t, 60)), focus_id,
                                       "news.test"));
                    must(vio.run());
                    vio.reset();
                }
                t = end;
                const bool skip = rng() % 6 == 0;
                const core::UtcTime brk_end = core::add_secs(t, skip ? 0 : 300);
                must(seg.bind_all(++seg_id, device, f % 4 == 3 ? "break_long" : "break_short", 300,
                                   storage::utc_text(t), storage::utc_text(brk_end), skip ? "skipped" : "completed",
                                   skip ? 0 : 300, "scheduled", std::optional<std::string>{}, 0));
                must(seg.run());
                seg.reset();
                t = brk_end;
            }
        }
        must(tx.commit());
    }

    std::pair<core::UtcTime, core::UtcTime> window(int d) const {
        const core::Date day = core::add_days(kFirstDay, d);
        return {core::local_midnight(day, kZone), core::local_midnight(core::add_days(day, 1), kZone)};
    }
};

inline bool small_run() { return std::getenv("ORVANE_BENCH_SMALL") != nullptr; }
inline int three_year_days() { return small_run() ? 10 : 1096; }

}  // namespace orvane::bench
