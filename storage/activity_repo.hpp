// Closed activity intervals in `activity_intervals` and the sums the statistics need. Windows are
// half-open [from, to) on `started_at` (an interval counts whole in the window it started in),
// except `idle_reason_seconds`, which clips each interval to the window. Sums never come back
// negative. Queries that take a device id count only that device's rows; the others count all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/activity.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct IdleReasonSeconds {
    std::string reason;
    int64_t present_secs = 0;  // the user was active
    int64_t away_secs = 0;     // the user was idle
    bool operator==(const IdleReasonSeconds&) const = default;
};

struct NamedSeconds {
    std::string name;
    int64_t secs = 0;
    bool operator==(const NamedSeconds&) const = default;
};

struct ExeUsage {
    std::string exe_path;
    std::optional<std::string> app_name;
    int64_t secs = 0;
    bool operator==(const ExeUsage&) const = default;
};

inline constexpr int kRecentExeUsageLimit = 60;

// Stored with this device's id; an idle context keeps its reason, a running one none.
Result<int64_t> insert_activity_interval(Store& store, const core::ActivityInterval& interval);

// Ties this device's loose intervals recorded while a segment ran and started in [from, to).
Result<int64_t> attach_activity_to_segment(Store& store, int64_t segment_id, core::UtcTime from, core::UtcTime to);

// Non-idle seconds.
Result<int64_t> active_seconds_between(Store& store, core::UtcTime from, core::UtcTime to);

// Present and away seconds while no segment ran, per reason in text order, clipped to the window.
Result<std::vector<IdleReasonSeconds>> idle_reason_seconds(Store& store, core::UtcTime from, core::UtcTime to);

// Non-idle seconds per executable path of one device.
Result<std::map<std::string, int64_t>> exe_seconds_between(Store& store, std::string_view device_id, core::UtcTime from,
                                                           core::UtcTime to);

// Non-idle seconds per program name and per site host, most first.
Result<std::vector<NamedSeconds>> top_apps_between(Store& store, core::UtcTime from, core::UtcTime to, uint32_t limit);
Result<std::vector<NamedSeconds>> top_hosts_between(Store& store, core::UtcTime from, core::UtcTime to, uint32_t limit);

// One device's programs since `since`, most used first, at most kRecentExeUsageLimit.
Result<std::vector<ExeUsage>> recent_exe_usage(Store& store, std::string_view device_id, core::UtcTime since);

}  // namespace orvane::storage
