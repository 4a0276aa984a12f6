// The records of the sync protocol (version 2) as they cross the wire: the push record and the
// bodies this device writes (members in byte order of their keys, every member written, null when
// absent), and the strict readers of the service's replies (one value, no member twice, nesting
// within 128, unknown members skipped, the array form only where a record allows it).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::app {

inline constexpr uint32_t kSyncProtocol = 2;

struct Receipt {
    std::string mutation_id;
    storage::VersionedRecord canonical;
    std::vector<int64_t> conflict_ids;
};

struct PushResult {
    uint32_t protocol = 0;
    std::vector<Receipt> receipts;
};

struct PullResult {
    uint32_t protocol = 0;
    std::vector<storage::VersionedRecord> records;
    std::string cursor;
};

struct Conflict {
    int64_t id = 0;
    std::string table_name;
    std::string device_id;
    int64_t local_id = 0;
    std::vector<std::string> fields;
    Json incoming;
    Json current;
    int64_t revision = 0;
    std::string created_at;
};

// The push record's JSON object: base_payload, base_revision, device_id, disposable, local_id,
// mutation_id, payload, table_name, updated_at.
Json write_push_record(const storage::PushRecord& record);
Json write_versioned_record(const storage::VersionedRecord& record);
// {"protocol": 2, "records": [...]}
Json push_envelope(std::vector<Json> records);
// {"completed": true, "device_id": ..., "platform": "Linux"}
Json device_touch_body(const std::string& device_id);

// The readers take the reply body as it came; the refusal names the record and the place.
std::expected<PushResult, std::string> read_push_result(std::string_view body);
std::expected<PullResult, std::string> read_pull_result(std::string_view body);
// Whether a cursor can go into the pull's query as it stands: at most 1024 characters of
// visible ASCII without '#', '&' and '+'. A pulled cursor that cannot is refused.
bool is_query_safe_cursor(std::string_view cursor);
std::expected<std::vector<Conflict>, std::string> read_conflicts(std::string_view body);
std::expected<storage::VersionedRecord, std::string> read_versioned_record_text(std::string_view body);

}  // namespace orvane::app
