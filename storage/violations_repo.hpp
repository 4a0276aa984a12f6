// Rule violations in `violations`: written by the watcher, tied to the focus segment they fell in
// once it is stored, and counted, listed and ranked for the statistics. Windows are half-open
// [from, to) on `ts`; every device's rows count, but only this device's are ever attached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/rules.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct Violation {
    int64_t id = 0;
    std::string ts;
    std::string kind;
    std::string target;
    std::string action_taken;
    bool operator==(const Violation&) const = default;
};

struct ViolationTarget {
    std::string target;
    std::string kind;
    uint32_t hits = 0;
    bool operator==(const ViolationTarget&) const = default;
};

Result<int64_t> insert_violation(Store& store, core::UtcTime ts, std::optional<int64_t> segment_id,
                                 const core::ActivityTarget& target, std::string_view action_taken, int64_t penalty_xp);

// Ties this device's loose rows of [from, to) to the segment; the number of rows changed.
Result<int64_t> attach_violations_to_segment(Store& store, int64_t segment_id, core::UtcTime from, core::UtcTime to);

Result<uint32_t> count_violations_between(Store& store, core::UtcTime from, core::UtcTime to);

// Newest first.
Result<std::vector<Violation>> list_violations_between(Store& store, core::UtcTime from, core::UtcTime to);

// Targets by number of rows, most first; the same text as app and as site counts twice.
Result<std::vector<ViolationTarget>> top_violation_targets(Store& store, core::UtcTime from, core::UtcTime to,
                                                           uint32_t limit);
Result<std::vector<ViolationTarget>> top_violation_targets_of_kind(Store& store, core::UtcTime from, core::UtcTime to,
                                                                   core::TargetKind kind, uint32_t limit);

}  // namespace orvane::storage
