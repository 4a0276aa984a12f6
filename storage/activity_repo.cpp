#include "storage/activity_repo.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "storage/ids.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

namespace {

constexpr std::string_view kDuration = "unixepoch(ended_at) - unixepoch(started_at)";

std::optional<std::string_view> idle_reason_of(const core::ActivityContext& context) {
    if (const auto* idle = std::get_if<core::ActivityIdle>(&context)) return core::idle_reason_name(idle->reason);
    return std::nullopt;
}

// Per-name sums of non-idle rows of the window, for `column` (a fixed column name).
Result<std::vector<NamedSeconds>> top_by(Store& store, std::string_view column, core::UtcTime from, core::UtcTime to,
                                         uint32_t limit) {
    const std::string sql = fmt::format(
        "SELECT {0}, sum({1}) AS secs FROM activity_intervals WHERE is_idle = 0 AND {0} IS NOT NULL "
        "AND started_at >= ?1 AND started_at < ?2 GROUP BY {0} ORDER BY secs DESC LIMIT ?3",
        column, kDuration);
    std::vector<NamedSeconds> out;
    auto st = store.for_each(
        sql, [&](const Statement& r) { out.push_back({r.text(0), std::max<int64_t>(0, r.int64(1))}); }, utc_text(from),
        utc_text(to), limit);
    if (!st) return fail(std::move(st.error()));
    return out;
}

}  // namespace

Result<int64_t> insert_activity_interval(Store& store, const core::ActivityInterval& interval) {
    auto row = allocate_row(store, "activity_intervals");
    if (!row) return fail(std::move(row.error()));
    auto done = store.execute(
        "INSERT INTO activity_intervals (id, device_id, started_at, ended_at, exe_path, app_name, url_host, is_idle, "
        "idle_reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        row->id, row->device_id, utc_text(interval.started_at), utc_text(interval.ended_at), interval.exe_path, interval.app_name,
        interval.url_host, interval.is_idle, idle_reason_of(interval.context));
    if (!done) return fail(std::move(done.error()));
    return row->id;
}

Result<int64_t> attach_activity_to_segment(Store& store, int64_t segment_id, core::UtcTime from, core::UtcTime to) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    return store.execute(
        "UPDATE activity_intervals SET segment_id = ?1 WHERE segment_id IS NULL AND idle_reason IS NULL "
        "AND device_id = ?2 AND started_at >= ?3 AND started_at < ?4",
        segment_id, *device, utc_text(from), utc_text(to));
}

Result<int64_t> active_seconds_between(Store& store, core::UtcTime from, core::UtcTime to) {
    static const std::string sql = fmt::format(
        "SELECT coalesce(sum({}), 0) FROM activity_intervals WHERE is_idle = 0 AND started_at >= ?1 AND started_at < ?2",
        kDuration);
    auto secs = query_int(store, sql, utc_text(from), utc_text(to));
    if (!secs) return secs;
    return std::max<int64_t>(0, *secs);
}

Result<std::vector<IdleReasonSeconds>> idle_reason_seconds(Store& store, core::UtcTime from, core::UtcTime to) {
    std::vector<IdleReasonSeconds> out;
    auto st = store.for_each(
        "SELECT idle_reason, coalesce(sum(CASE WHEN is_idle = 0 THEN d END), 0), "
        "coalesce(sum(CASE WHEN is_idle = 1 THEN d END), 0) FROM ("
        "SELECT idle_reason, is_idle, max(0, min(unixepoch(ended_at), unixepoch(?2)) - "
        "max(unixepoch(started_at), unixepoch(?1))) AS d FROM activity_intervals "
        "WHERE idle_reason IS NOT NULL AND ended_at > ?1 AND started_at < ?2) "
        "GROUP BY idle_reason ORDER BY idle_reason",
        [&](const Statement& r) { out.push_back({r.text(0), r.int64(1), r.int64(2)}); }, utc_text(from), utc_text(to));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::map<std::string, int64_t>> exe_seconds_between(Store& store, std::string_view device_id, core::UtcTime from,
                                                           core::UtcTime to) {
    static const std::string sql = fmt::format(
        "SELECT exe_path, sum({}) FROM activity_intervals WHERE device_id = ?1 AND is_idle = 0 AND exe_path IS NOT NULL "
        "AND started_at >= ?2 AND started_at < ?3 GROUP BY exe_path",
        kDuration);
    std::map<std::string, int64_t> out;
    auto st = store.for_each(
        sql, [&](const Statement& r) { out[r.text(0)] = std::max<int64_t>(0, r.int64(1)); }, device_id, utc_text(from),
        utc_text(to));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<NamedSeconds>> top_apps_between(Store& store, core::UtcTime from, core::UtcTime to, uint32_t limit) {
    return top_by(store, "app_name", from, to, limit);
}

Result<std::vector<NamedSeconds>> top_hosts_between(Store& store, core::UtcTime from, core::UtcTime to, uint32_t limit) {
    return top_by(store, "url_host", from, to, limit);
}

Result<std::vector<ExeUsage>> recent_exe_usage(Store& store, std::string_view device_id, core::UtcTime since) {
    static const std::string sql = fmt::format(
        "SELECT exe_path, max(app_name), sum({0}) AS secs FROM activity_intervals WHERE device_id = ?1 AND is_idle = 0 "
        "AND exe_path IS NOT NULL AND started_at >= ?2 GROUP BY exe_path ORDER BY secs DESC LIMIT {1}",
        kDuration, kRecentExeUsageLimit);
    std::vector<ExeUsage> out;
    auto st = store.for_each(
        sql,
        [&](const Statement& r) {
            out.push_back({r.text(0), r.get<std::optional<std::string>>(1), std::max<int64_t>(0, r.int64(2))});
        },
        device_id, utc_text(since));
    if (!st) return fail(std::move(st.error()));
    return out;
}

}  // namespace orvane::storage
