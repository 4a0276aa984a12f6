// Breathing practices in `meditation_sessions`: one row per practice that ended, however it
// ended, and the questions the practice rules and the journal ask of them. Rows arrive from the
// user's other devices too; only the spacing and cooldown reads look at this device alone.
// Instants are stored as "%Y-%m-%dT%H:%M:%SZ", so bounds compare as text and `since` is inclusive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct MeditationSession {
    std::string technique;  // box, coherent, sigh, 478, body_scan
    std::string context;    // break, solo, prefocus, cooldown
    std::string outcome;    // completed, broken, gave_up, interrupted
    uint32_t planned_secs = 0;
    core::UtcTime started_at;
    core::UtcTime ended_at;
    bool operator==(const MeditationSession&) const = default;
};

struct LastMeditation {
    std::string technique;
    uint32_t planned_secs = 0;
    bool operator==(const LastMeditation&) const = default;
};

struct CompletedMeditation {
    core::UtcTime ended_at;
    uint32_t planned_secs = 0;
    bool operator==(const CompletedMeditation&) const = default;
};

// Stores the practice with this device's id and a band id; the new id.
Result<int64_t> insert_meditation_session(Store& store, const MeditationSession& session);

// The latest practice of any device, outcome and context (ties: the larger id).
Result<std::optional<std::string>> last_meditation_technique(Store& store);
Result<std::optional<LastMeditation>> last_meditation_for_context(Store& store, std::string_view context);

// When this device's last completed practice of the context ended; none also when unreadable.
Result<std::optional<core::UtcTime>> last_meditation_end(Store& store, std::string_view context);
// This device's completed practices of the context that ended at or after `since`.
Result<uint32_t> count_meditations_since(Store& store, std::string_view context, core::UtcTime since);

// Completed practices of every device, oldest first; rows whose times do not read are left out.
Result<std::vector<CompletedMeditation>> completed_meditations_since(Store& store, core::UtcTime since);
Result<std::vector<core::UtcTime>> completed_meditation_end_times(Store& store);
// Planned seconds of every completed practice, readable or not.
Result<uint64_t> total_meditation_secs(Store& store);

// The latest `limit` practices of any device, newest first.
Result<std::vector<MeditationSession>> meditation_history(Store& store, uint64_t limit);

}  // namespace orvane::storage
