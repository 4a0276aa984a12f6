#include "storage/guests_repo.hpp"

#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

namespace {

// `rest` over every visit of both sources as `visits` (code, variant, seen_at, detox). A detox
// guest stored without a variant counts as the base form, the default of a desktop guest.
std::string with_visits(std::string_view rest) {
    return std::string(
               "WITH visits (code, variant, seen_at, detox) AS ("
               "SELECT code, variant, seen_at, 0 FROM guests "
               "UNION ALL SELECT guest_code, coalesce(guest_variant, 'base'), ended_at, 1 FROM detox_sessions "
               "WHERE guest_code IS NOT NULL)")
        .append(rest);
}

}  // namespace

Result<std::vector<std::string>> seen_guest_codes(Store& store) {
    std::vector<std::string> out;
    auto st = store.for_each(with_visits(" SELECT DISTINCT code FROM visits ORDER BY code"),
                             [&](const Statement& r) { out.push_back(r.text(0)); });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<GuestTally>> guest_tallies(Store& store) {
    std::vector<GuestTally> out;
    auto st = store.for_each(
        with_visits(" SELECT code, variant, count(*), min(seen_at) FROM visits GROUP BY code, variant "
                    "ORDER BY code, variant"),
        [&](const Statement& r) -> Status {
            auto n = narrow_int<uint32_t>(r.int64(2));
            if (!n) return fail(std::move(n.error()));
            out.push_back({r.text(0), r.text(1), *n, r.text(3)});
            return {};
        });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<GuestSighting>> guests_between(Store& store, core::UtcTime from, core::UtcTime to) {
    std::vector<GuestSighting> out;
    // Desktop guests belong to the window of their segment's start, as the segments themselves do.
    auto st = store.for_each(
        "SELECT g.code, g.variant, g.seen_at FROM guests g JOIN segments s ON s.id = g.segment_id "
        "WHERE s.started_at >= ?1 AND s.started_at < ?2 "
        "UNION ALL SELECT guest_code, coalesce(guest_variant, 'base'), ended_at FROM detox_sessions "
        "WHERE guest_code IS NOT NULL AND ended_at >= ?1 AND ended_at < ?2 ORDER BY 3",
        [&](const Statement& r) { out.push_back({r.text(0), r.text(1), r.text(2)}); }, core::format_utc(from),
        core::format_utc(to));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<GuestVisit>> recent_guest_visits(Store& store, int64_t limit) {
    std::vector<GuestVisit> out;
    // SQLite reads a negative LIMIT as "no limit".
    if (limit <= 0) return out;
    // The phase is found by time, not through the guest's own segment, and only for the rows kept.
    auto st = store.for_each(
        with_visits(
            ", firsts AS (SELECT code, min(seen_at) AS first_seen FROM visits GROUP BY code), "
        "latest AS (SELECT * FROM visits ORDER BY seen_at DESC, code, variant LIMIT ?1) "
        "SELECT l.code, l.variant, l.seen_at, CASE WHEN l.detox THEN 'detox' ELSE coalesce((SELECT kind FROM segments "
        "WHERE started_at <= l.seen_at ORDER BY started_at DESC LIMIT 1), '') END, l.seen_at = f.first_seen "
        "FROM latest l JOIN firsts f ON f.code = l.code ORDER BY l.seen_at DESC, l.code, l.variant"),
        [&](const Statement& r) { out.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.int64(4) != 0}); },
        limit);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<bool> insert_guest(Store& store, int64_t segment_id, std::string_view code, std::string_view variant,
                          core::UtcTime seen_at) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    auto changed = store.execute(
        "INSERT INTO guests (segment_id, device_id, code, variant, seen_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(segment_id) DO NOTHING",
        segment_id, *device, code, variant, core::format_utc(seen_at));
    if (!changed) return fail(std::move(changed.error()));
    return *changed == 1;
}

Result<bool> insert_guest(Store& store, int64_t segment_id, std::string_view code, core::GuestVariant variant,
                          core::UtcTime seen_at) {
    return insert_guest(store, segment_id, code, core::guest_variant_name(variant), seen_at);
}

}  // namespace orvane::storage
