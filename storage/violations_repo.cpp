#include "storage/violations_repo.hpp"

#include "storage/ids.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

namespace {

Result<std::vector<ViolationTarget>> read_targets(Store& store, std::string_view sql, const auto&... args) {
    std::vector<ViolationTarget> out;
    auto st = store.for_each(
        sql,
        [&](const Statement& r) -> Status {
            auto hits = narrow_count(r.int64(2));
            if (!hits) return fail(std::move(hits.error()));
            out.push_back({r.text(0), r.text(1), *hits});
            return {};
        },
        args...);
    if (!st) return fail(std::move(st.error()));
    return out;
}

}  // namespace

Result<int64_t> insert_violation(Store& store, core::UtcTime ts, std::optional<int64_t> segment_id,
                                 const core::ActivityTarget& target, std::string_view action_taken, int64_t penalty_xp) {
    auto row = allocate_row(store, "violations");
    if (!row) return fail(std::move(row.error()));
    auto done = store.execute(
        "INSERT INTO violations (id, device_id, ts, segment_id, kind, target, action_taken, penalty_xp) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        row->id, row->device_id, utc_text(ts), segment_id, core::target_kind_name(target.kind), target.text, action_taken,
        penalty_xp);
    if (!done) return fail(std::move(done.error()));
    return row->id;
}

Result<int64_t> attach_violations_to_segment(Store& store, int64_t segment_id, core::UtcTime from, core::UtcTime to) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    return store.execute(
        "UPDATE violations SET segment_id = ?1 WHERE segment_id IS NULL AND device_id = ?2 AND ts >= ?3 AND ts < ?4",
        segment_id, *device, utc_text(from), utc_text(to));
}

Result<uint32_t> count_violations_between(Store& store, core::UtcTime from, core::UtcTime to) {
    return query_count(store, "SELECT count(*) FROM violations WHERE ts >= ?1 AND ts < ?2", utc_text(from), utc_text(to));
}

Result<std::vector<Violation>> list_violations_between(Store& store, core::UtcTime from, core::UtcTime to) {
    std::vector<Violation> out;
    auto st = store.for_each(
        "SELECT id, ts, kind, target, action_taken FROM violations WHERE ts >= ?1 AND ts < ?2 ORDER BY ts DESC",
        [&](const Statement& r) { out.push_back({r.int64(0), r.text(1), r.text(2), r.text(3), r.text(4)}); },
        utc_text(from), utc_text(to));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<ViolationTarget>> top_violation_targets(Store& store, core::UtcTime from, core::UtcTime to,
                                                           uint32_t limit) {
    return read_targets(store,
                        "SELECT target, kind, count(*) AS hits FROM violations WHERE ts >= ?1 AND ts < ?2 "
                        "GROUP BY target, kind ORDER BY hits DESC LIMIT ?3",
                        utc_text(from), utc_text(to), limit);
}

Result<std::vector<ViolationTarget>> top_violation_targets_of_kind(Store& store, core::UtcTime from, core::UtcTime to,
                                                                   core::TargetKind kind, uint32_t limit) {
    return read_targets(store,
                        "SELECT target, kind, count(*) AS hits FROM violations WHERE ts >= ?1 AND ts < ?2 "
                        "AND kind = ?3 GROUP BY target, kind ORDER BY hits DESC LIMIT ?4",
                        utc_text(from), utc_text(to), core::target_kind_name(kind), limit);
}

}  // namespace orvane::storage
