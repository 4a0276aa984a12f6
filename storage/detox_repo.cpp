#include "storage/detox_repo.hpp"

#include <algorithm>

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

namespace {

// Each ledger's "detox" rewards of one device summed per session, ordered by session id.
Result<std::vector<std::pair<int64_t, int64_t>>> detox_rewards(Store& store, std::string_view sql,
                                                               std::string_view device_id) {
    std::vector<std::pair<int64_t, int64_t>> out;
    auto st = store.for_each(
        sql, [&](const Statement& r) { out.emplace_back(r.int64(0), r.int64(1)); }, device_id);
    if (!st) return fail(std::move(st.error()));
    return out;
}

int64_t reward_of(const std::vector<std::pair<int64_t, int64_t>>& sums, int64_t id) {
    auto it = std::lower_bound(sums.begin(), sums.end(), id, [](const auto& p, int64_t v) { return p.first < v; });
    return it != sums.end() && it->first == id ? it->second : 0;
}

}  // namespace

Result<std::vector<DetoxSession>> detox_sessions_between(Store& store, std::string_view device_id, core::UtcTime from,
                                                         core::UtcTime to) {
    // The rewards are summed per session in one pass over each ledger and matched here: the
    // ledgers have no index on `ref_id`, and joining the two sums in SQL costs more than both reads.
    auto xp = detox_rewards(store,
                            "SELECT ref_id, sum(amount) FROM xp_events WHERE reason = 'detox' AND device_id = ?1 "
                            "AND ref_id IS NOT NULL GROUP BY ref_id ORDER BY ref_id",
                            device_id);
    if (!xp) return fail(std::move(xp.error()));
    auto tokens = detox_rewards(store,
                                "SELECT ref_id, sum(delta) FROM token_ledger WHERE reason = 'detox' AND device_id = ?1 "
                                "AND ref_id IS NOT NULL GROUP BY ref_id ORDER BY ref_id",
                                device_id);
    if (!tokens) return fail(std::move(tokens.error()));
    std::vector<DetoxSession> out;
    auto st = store.for_each(
        "SELECT id, started_at, ended_at, planned_secs, outcome, broken_by, guest_code, guest_variant, device_id "
        "FROM detox_sessions WHERE device_id = ?1 AND ended_at >= ?2 AND ended_at < ?3 ORDER BY ended_at DESC, id DESC",
        [&](const Statement& r) -> Status {
            auto planned = narrow_int<uint32_t>(r.int64(3));
            if (!planned) return fail(std::move(planned.error()));
            const int64_t id = r.int64(0);
            out.push_back({id, r.text(1), r.text(2), *planned, r.text(4), r.get<std::optional<std::string>>(5),
                           r.get<std::optional<std::string>>(6), r.get<std::optional<std::string>>(7), r.text(8),
                           reward_of(*xp, id), reward_of(*tokens, id)});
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
    // Built member by member: a journal holds a row per session of the year, and the
    // initializer-list form copies every value once more.
    nlohmann::ordered_json j(nlohmann::ordered_json::value_t::object);
    auto& o = j.get_ref<nlohmann::ordered_json::object_t&>();
    o.reserve(11);
    o.emplace_back("id", s.id);
    o.emplace_back("started_at", s.started_at);
    o.emplace_back("ended_at", s.ended_at);
    o.emplace_back("planned_secs", s.planned_secs);
    o.emplace_back("outcome", s.outcome);
    o.emplace_back("broken_by", or_null(s.broken_by));
    o.emplace_back("guest_code", or_null(s.guest_code));
    o.emplace_back("guest_variant", or_null(s.guest_variant));
    o.emplace_back("device_id", s.device_id);
    o.emplace_back("xp", s.xp);
    o.emplace_back("tokens", s.tokens);
    return j;
}

}  // namespace orvane::storage
