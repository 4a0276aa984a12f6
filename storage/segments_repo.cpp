// Recording of closed and open-ended segments, and the worked-seconds expression.
#include "storage/segments_repo.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/date.hpp"
#include "storage/ids.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

namespace {

// The bound task may have been deleted while the segment ran; the segment is still recorded.
constexpr std::string_view kTaskOrNull = "(SELECT id FROM tasks WHERE id = ?5)";

int64_t unix_millis(core::UtcTime t) { return t.secs * 1000 + static_cast<int64_t>(t.nanos / 1'000'000); }

}  // namespace

Result<int64_t> insert_segment(Store& store, core::SegmentKind kind, std::optional<int64_t> task_id,
                               uint32_t planned_secs, core::UtcTime started_at, core::UtcTime ended_at,
                               core::SegmentOutcome outcome, std::optional<uint32_t> worked_secs) {
    auto row = allocate_row(store, "segments");
    if (!row) return fail(std::move(row.error()));
    auto done = store.execute(
        fmt::format("INSERT INTO segments (id, device_id, kind, task_id, planned_secs, started_at, ended_at, "
                    "outcome, worked_secs) VALUES (?1, ?2, ?3, {}, ?4, ?6, ?7, ?8, ?9)",
                    kTaskOrNull),
        row->id, row->device_id, core::to_text(kind), planned_secs, task_id, utc_text(started_at), utc_text(ended_at),
        core::to_text(outcome), worked_secs);
    if (!done) return fail(std::move(done.error()));
    return row->id;
}

Result<int64_t> insert_named_segment(Store& store, core::SegmentKind kind, const std::optional<std::string>& custom_name,
                                     std::optional<int64_t> task_id, uint32_t planned_secs, core::UtcTime started_at,
                                     core::UtcTime ended_at, core::SegmentOutcome outcome, uint32_t worked_secs) {
    return in_savepoint(
        store,
        [&]() -> Result<int64_t> {
            auto id = insert_segment(store, kind, task_id, planned_secs, started_at, ended_at, outcome, worked_secs);
            if (!id) return id;
            auto named = store.execute("UPDATE segments SET custom_name = ?1 WHERE id = ?2", custom_name, *id);
            if (!named) return fail(std::move(named.error()));
            return id;
        },
        "named_segment");
}

std::string open_ended_group_id(std::string_view device_id, core::UtcTime started_at) {
    return fmt::format("{}:{}", device_id, unix_millis(started_at));
}

std::vector<core::TimeSpan> cut_at_local_midnights(std::span<const core::TimeSpan> spans, core::UtcTime ended_at,
                                                   int32_t day_zone_secs) {
    std::vector<core::TimeSpan> pieces;
    for (const core::TimeSpan& span : spans) {
        core::UtcTime s = span.started_at;
        while (s < span.ended_at) {
            core::UtcTime end = span.ended_at;
            // No next day past 9999-12-31: the span is then not cut any further.
            if (auto next = core::next_day(core::local_date(s, day_zone_secs)))
                end = std::min(end, core::local_midnight(*next, day_zone_secs));
            pieces.push_back({s, end});
            s = end;
        }
    }
    if (pieces.empty()) pieces.push_back({ended_at, ended_at});
    return pieces;
}

Result<std::vector<RecordedPiece>> record_open_ended_run(Store& store, core::SegmentKind kind,
                                                         std::optional<int64_t> task_id, core::UtcTime started_at,
                                                         core::UtcTime ended_at, std::span<const core::TimeSpan> spans,
                                                         uint64_t unrecorded_secs, bool finished, int32_t day_zone_secs) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    const std::string group = open_ended_group_id(*device, started_at);
    const std::vector<core::TimeSpan> pieces = cut_at_local_midnights(spans, ended_at, day_zone_secs);

    const std::string insert = fmt::format(
        "INSERT OR IGNORE INTO segments (id, device_id, kind, task_id, planned_secs, started_at, ended_at, outcome, "
        "worked_secs, mode, group_id, group_finished) VALUES (?1, ?2, ?3, {}, 0, ?6, ?7, 'manual_completed', ?8, "
        "'open_ended', ?4, ?9)",
        kTaskOrNull);
    std::vector<RecordedPiece> out;
    out.reserve(pieces.size());
    uint64_t budget = unrecorded_secs;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        const std::string from = utc_text(pieces[i].started_at);
        const std::string to = utc_text(pieces[i].ended_at);
        uint64_t share = budget;
        if (!last) share = std::min(budget, non_negative(core::whole_secs_between(pieces[i].started_at, pieces[i].ended_at)));
        budget -= share;

        auto id = next_id(store, "segments", *device);
        if (!id) return fail(std::move(id.error()));
        auto written = store.execute(insert, *id, *device, core::to_text(kind), group, task_id, from, to, share,
                                     last && finished);
        if (!written) return fail(std::move(written.error()));
        auto stored = store.query_value<int64_t>(
            "SELECT id FROM segments WHERE group_id = ?1 AND started_at = ?2 AND ended_at = ?3 AND mode = 'open_ended'",
            group, from, to);
        if (!stored) return fail(std::move(stored.error()));
        if (!*stored) return fail(StorageError::sqlite(1 /* SQLITE_ERROR */, "open-ended piece not found after insert"));
        out.push_back({**stored, pieces[i].started_at, pieces[i].ended_at});
    }
    if (finished) {
        auto marked = store.execute("UPDATE segments SET group_finished = 1 WHERE id = ?1", out.back().id);
        if (!marked) return fail(std::move(marked.error()));
    }
    return out;
}

Status abort_open_ended_group(Store& store, core::UtcTime started_at) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    auto done = store.execute("UPDATE segments SET outcome = 'aborted' WHERE group_id = ?1 AND outcome != 'manual_removed'",
                              open_ended_group_id(*device, started_at));
    if (!done) return fail(std::move(done.error()));
    return {};
}

std::string worked_secs_sql(std::optional<std::string_view> alias) {
    const std::string t = alias ? std::string(*alias) : std::string("segments");
    const std::string p = alias ? t + "." : std::string();
    const std::string base = fmt::format("coalesce({0}worked_secs, unixepoch({0}ended_at) - unixepoch({0}started_at))", p);
    // E: the latest end among earlier open-ended rows of other groups; T's own start when none.
    // "group_id IS NOT NULL" adds nothing to "!=", and "+" keeps the start index out of the plan:
    // together they make SQLite walk the open-ended rows' covering index, not every earlier segment.
    const std::string latest_prior_end = fmt::format(
        "coalesce((SELECT max(unixepoch(prior.ended_at)) FROM segments prior WHERE prior.mode = 'open_ended' "
        "AND prior.group_id IS NOT NULL AND prior.group_id != {0}.group_id AND (+prior.started_at < {0}.started_at OR "
        "(+prior.started_at = {0}.started_at AND prior.id < {0}.id))), unixepoch({0}.started_at))",
        t);
    return fmt::format(
        "(CASE WHEN {0}.mode = 'open_ended' THEN max(0, {1} - max(0, min(unixepoch({0}.ended_at), {2}) - "
        "unixepoch({0}.started_at))) ELSE {1} END)",
        t, base, latest_prior_end);
}

}  // namespace orvane::storage
