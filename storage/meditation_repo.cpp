#include "storage/meditation_repo.hpp"

#include <algorithm>
#include <limits>

#include "storage/ids.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"
#include "storage/stored_numbers.hpp"

namespace orvane::storage {

namespace {

Result<uint32_t> planned(const Statement& r, int col) {
    return narrow_int<uint32_t>(r.int64(col));
}

std::optional<core::UtcTime> instant(const Statement& r, int col) {
    if (r.is_null(col)) return std::nullopt;
    return core::parse_utc(r.text_view(col));
}

}  // namespace

Result<int64_t> insert_meditation_session(Store& store, const MeditationSession& s) {
    auto row = allocate_row(store, "meditation_sessions");
    if (!row) return fail(std::move(row.error()));
    auto done = store.execute(
        "INSERT INTO meditation_sessions (id, device_id, started_at, ended_at, planned_secs, technique, outcome, context) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        row->id, row->device_id, core::format_utc(s.started_at), core::format_utc(s.ended_at), s.planned_secs, s.technique,
        s.outcome, s.context);
    if (!done) return fail(std::move(done.error()));
    return row->id;
}

Result<std::optional<std::string>> last_meditation_technique(Store& store) {
    return store.query_value<std::string>("SELECT technique FROM meditation_sessions ORDER BY ended_at DESC, id DESC LIMIT 1");
}

Result<std::optional<LastMeditation>> last_meditation_for_context(Store& store, std::string_view context) {
    std::optional<LastMeditation> out;
    auto st = store.for_each(
        "SELECT technique, planned_secs FROM meditation_sessions WHERE context = ?1 "
        "ORDER BY ended_at DESC, id DESC LIMIT 1",
        [&](const Statement& r) -> Status {
            auto secs = planned(r, 1);
            if (!secs) return fail(std::move(secs.error()));
            out = LastMeditation{r.text(0), *secs};
            return {};
        },
        context);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::optional<core::UtcTime>> last_meditation_end(Store& store, std::string_view context) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    std::optional<core::UtcTime> out;
    auto st = store.for_each(
        "SELECT max(ended_at) FROM meditation_sessions WHERE outcome = 'completed' AND context = ?1 AND device_id = ?2",
        [&](const Statement& r) { out = instant(r, 0); }, context, *device);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<uint32_t> count_meditations_since(Store& store, std::string_view context, core::UtcTime since) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    auto n = store.query_value<int64_t>(
        "SELECT count(*) FROM meditation_sessions "
        "WHERE outcome = 'completed' AND context = ?1 AND ended_at >= ?2 AND device_id = ?3",
        context, core::format_utc(since), *device);
    if (!n) return fail(std::move(n.error()));
    return clamped_unsigned<uint32_t>(n->value_or(0));
}

Result<std::vector<CompletedMeditation>> completed_meditations_since(Store& store, core::UtcTime since) {
    std::vector<CompletedMeditation> out;
    auto st = store.for_each(
        "SELECT ended_at, planned_secs FROM meditation_sessions WHERE outcome = 'completed' AND ended_at >= ?1 "
        "ORDER BY ended_at",
        [&](const Statement& r) -> Status {
            auto secs = planned(r, 1);
            if (!secs) return fail(std::move(secs.error()));
            if (auto ended = instant(r, 0)) out.push_back({*ended, *secs});
            return {};
        },
        core::format_utc(since));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<core::UtcTime>> completed_meditation_end_times(Store& store) {
    std::vector<core::UtcTime> out;
    auto st = store.for_each("SELECT ended_at FROM meditation_sessions WHERE outcome = 'completed' ORDER BY ended_at",
                             [&](const Statement& r) {
                                 if (auto ended = instant(r, 0)) out.push_back(*ended);
                             });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<uint64_t> total_meditation_secs(Store& store) {
    auto sum = store.query_value<int64_t>(
        "SELECT coalesce(sum(planned_secs), 0) FROM meditation_sessions WHERE outcome = 'completed'");
    if (!sum) return fail(std::move(sum.error()));
    return non_negative(sum->value_or(0));
}

Result<std::vector<MeditationSession>> meditation_history(Store& store, uint64_t limit) {
    // LIMIT takes a signed value; anything above its range means every row.
    const auto bound = static_cast<int64_t>(std::min<uint64_t>(limit, std::numeric_limits<int64_t>::max()));
    std::vector<MeditationSession> out;
    auto st = store.for_each(
        "SELECT technique, context, outcome, planned_secs, started_at, ended_at FROM meditation_sessions "
        "ORDER BY ended_at DESC, id DESC LIMIT ?1",
        [&](const Statement& r) -> Status {
            auto secs = planned(r, 3);
            if (!secs) return fail(std::move(secs.error()));
            auto started = instant(r, 4), ended = instant(r, 5);
            if (started && ended) out.push_back({r.text(0), r.text(1), r.text(2), *secs, *started, *ended});
            return {};
        },
        bound);
    if (!st) return fail(std::move(st.error()));
    return out;
}

}  // namespace orvane::storage
