// Detox sessions in `detox_sessions`: time away from the phone, recorded by the phone and brought
// here by synchronisation only, so this side never writes them. The reads serve the detox journal
// (devices, completed local days, a period's sessions with their rewards) and the achievement
// totals. A session's rewards are the ledger rows of its own device with reason "detox" and
// `ref_id` = the session id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct DetoxSession {
    int64_t id = 0;
    std::string started_at;
    std::string ended_at;
    uint32_t planned_secs = 0;
    std::string outcome;  // "completed", or how it was broken
    std::optional<std::string> broken_by;
    std::optional<std::string> guest_code;
    std::optional<std::string> guest_variant;
    std::string device_id;
    int64_t xp = 0;
    int64_t tokens = 0;
    bool operator==(const DetoxSession&) const = default;
};

// Over every device.
struct DetoxTotals {
    uint32_t completed = 0;
    uint32_t broken = 0;
    uint64_t completed_secs = 0;
    uint32_t longest_secs = 0;
    bool operator==(const DetoxTotals&) const = default;
};

// Devices that recorded a session, ascending.
Result<std::vector<std::string>> detox_devices(Store& store);
// The local days (at the day zone's offset) on which the device completed a session, ascending.
Result<std::vector<std::string>> detox_completed_days(Store& store, std::string_view device_id, int32_t offset_secs);
// The device's sessions that ended in [from, to), newest first, each with its XP and tokens.
Result<std::vector<DetoxSession>> detox_sessions_between(Store& store, std::string_view device_id, core::UtcTime from,
                                                         core::UtcTime to);
Result<DetoxTotals> detox_totals(Store& store);

// The session's fields in the order of the record, absent ones as null.
nlohmann::ordered_json detox_session_json(const DetoxSession& s);

}  // namespace orvane::storage
