#include "storage/detox_repo.hpp"

#include "storage/repo_reads.hpp"
#include "storage/stats_repo.hpp"
#include "storage/stored_numbers.hpp"

namespace orvane::storage {

namespace {

Result<std::vector<std::string>> texts(Store& store, std::string_view sql, const auto&... args) {
    std::vector<std::string> out;
    auto st = store.for_each(
        sql,
        [&](const Statement& r) {
            if (!r.is_null(0)) out.push_back(r.text(0));
        },
        args...);
    if (!st) return fail(std::move(st.error()));
    return out;
}

nlohmann::ordered_json or_null(const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<std::vector<std::string>> detox_devices(Store& store) {
    return texts(store, "SELECT DISTINCT device_id FROM detox_sessions ORDER BY device_id");
}

Result<std::vector<std::string>> detox_completed_days(Store& store, std::string_view device_id, int32_t offset_secs) {
    // A damaged `ended_at` has no date and is left out.
    return texts(store,
                 "SELECT DISTINCT date(ended_at, ?2) FROM detox_sessions WHERE device_id = ?1 AND outcome = 'completed' "
                 "ORDER BY 1",
                 device_id, day_zone_modifier(offset_secs));
}

Result<std::vector<DetoxSession>> detox_sessions_between(Store& store, std::string_view device_id, core::UtcTime from,
                                                         core::UtcTime to) {
    // The rewards are summed per session of this device in one pass over each ledger, rather
    // than one pass per session: the ledgers have no index on `ref_id` for reason "detox".
    std::vector<DetoxSession> out;
    auto st = store.for_each(
        "SELECT d.id, d.started_at, d.ended_at, d.planned_secs, d.outcome, d.broken_by, d.guest_code, d.guest_variant, "
        "d.device_id, coalesce(x.total, 0), coalesce(t.total, 0) FROM detox_sessions d "
        "LEFT JOIN (SELECT ref_id, sum(amount) AS total FROM xp_events WHERE reason = 'detox' AND device_id = ?1 "
        "GROUP BY ref_id) x ON x.ref_id = d.id "
        "LEFT JOIN (SELECT ref_id, sum(delta) AS total FROM token_ledger WHERE reason = 'detox' AND device_id = ?1 "
        "GROUP BY ref_id) t ON t.ref_id = d.id "
        "WHERE d.device_id = ?1 AND d.ended_at >= ?2 AND d.ended_at < ?3 ORDER BY d.ended_at DESC, d.id DESC",
        [&](const Statement& r) -> Status {
            auto planned = narrow_int<uint32_t>(r.int64(3));
            if (!planned) return fail(std::move(planned.error()));
            out.push_back({r.int64(0), r.text(1), r.text(2), *planned, r.text(4), r.get<std::optional<std::string>>(5),
                           r.get<std::optional<std::string>>(6), r.get<std::optional<std::string>>(7), r.text(8),
                           r.int64(9), r.int64(10)});
            return {};
        },
        device_id, core::format_utc(from), core::format_utc(to));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<DetoxTotals> detox_totals(Store& store) {
    auto row = store.query_row<int64_t, int64_t, int64_t, int64_t>(
        "SELECT coalesce(sum(outcome = 'completed'), 0), coalesce(sum(outcome <> 'completed'), 0), "
        "coalesce(sum(CASE WHEN outcome = 'completed' THEN planned_secs END), 0), "
        "coalesce(max(CASE WHEN outcome = 'completed' THEN planned_secs END), 0) FROM detox_sessions");
    if (!row) return fail(std::move(row.error()));
    if (!*row) return DetoxTotals{};
    const auto& [completed, broken, secs, longest] = **row;
    return DetoxTotals{clamped_unsigned<uint32_t>(completed), clamped_unsigned<uint32_t>(broken),
                       non_negative(secs), clamped_unsigned<uint32_t>(longest)};
}

nlohmann::ordered_json detox_session_json(const DetoxSession& s) {
    return {
        {"id", s.id},
        {"started_at", s.started_at},
        {"ended_at", s.ended_at},
        {"planned_secs", s.planned_secs},
        {"outcome", s.outcome},
        {"broken_by", or_null(s.broken_by)},
        {"guest_code", or_null(s.guest_code)},
        {"guest_variant", or_null(s.guest_variant)},
        {"device_id", s.device_id},
        {"xp", s.xp},
        {"tokens", s.tokens},
    };
}

}  // namespace orvane::storage
