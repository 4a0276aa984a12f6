// The experience and token ledgers: appends, the habit flip, sums, counts and the two walks
// (overdraft and no-spend days). Quests, achievements and the streak row are in game_quests.cpp.
#include "storage/game_repo.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/date.hpp"
#include "storage/ids.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"
#include "storage/stored_numbers.hpp"

namespace orvane::storage {

namespace {

struct Ledger {
    std::string_view table;
    std::string_view insert;       // ?1 id, ?2 device id, ?3 ts, ?4 amount or delta, ?5 reason, ?6 ref_id
    std::string_view insert_once;  // the same, skipping what a unique index already holds
};

constexpr Ledger kXp{
    "xp_events",
    "INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT DO NOTHING",
};
constexpr Ledger kTokens{
    "token_ledger",
    "INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT DO NOTHING",
};

// Whether a row was written.
Result<bool> append(Store& store, const Ledger& ledger, bool once, core::UtcTime ts, int64_t value,
                    std::string_view reason, std::optional<int64_t> ref_id) {
    auto row = allocate_row(store, ledger.table);
    if (!row) return fail(std::move(row.error()));
    auto changed = store.execute(once ? ledger.insert_once : ledger.insert, row->id, row->device_id, core::format_utc(ts), value,
                                 reason, ref_id);
    if (!changed) return fail(std::move(changed.error()));
    return *changed != 0;
}

Status as_status(Result<bool> r) {
    if (!r) return fail(std::move(r.error()));
    return {};
}

template <class... A>
Result<uint32_t> ledger_count(Store& store, std::string_view sql, const A&... args) {
    auto n = query_int(store, sql, args...);
    if (!n) return fail(std::move(n.error()));
    return clamped_count(*n);
}

// The first column's texts, NULLs left out.
template <class... A>
Result<std::set<std::string>> text_set(Store& store, std::string_view sql, const A&... args) {
    std::set<std::string> out;
    auto st = store.for_each(
        sql,
        [&](const Statement& r) {
            if (!r.is_null(0)) out.insert(r.text(0));
        },
        args...);
    if (!st) return fail(std::move(st.error()));
    return out;
}

}  // namespace

// ---- appends ----

Status insert_xp_event(Store& store, core::UtcTime ts, int64_t amount, std::string_view reason,
                       std::optional<int64_t> ref_id) {
    return as_status(append(store, kXp, false, ts, amount, reason, ref_id));
}

Status insert_token_entry(Store& store, core::UtcTime ts, int64_t delta, std::string_view reason,
                          std::optional<int64_t> ref_id) {
    return as_status(append(store, kTokens, false, ts, delta, reason, ref_id));
}

Result<bool> insert_xp_event_once(Store& store, core::UtcTime ts, int64_t amount, std::string_view reason,
                                  int64_t ref_id) {
    return append(store, kXp, true, ts, amount, reason, ref_id);
}

Result<bool> insert_token_entry_once(Store& store, core::UtcTime ts, int64_t delta, std::string_view reason,
                                     int64_t ref_id) {
    return append(store, kTokens, true, ts, delta, reason, ref_id);
}

Result<bool> toggle_habit_xp(Store& store, int64_t habit_id, std::string_view date, bool marked, int64_t amount,
                             core::UtcTime ts) {
    // Taking back the smallest amount has no positive counterpart.
    if (amount == std::numeric_limits<int64_t>::min())
        return fail(StorageError::invalid("habit experience out of range"));
    const std::string prefix = "habit:" + std::string(date) + ":";
    // Flips of this habit on this day by any device: even means no award stands.
    auto flips = query_int(store, "SELECT count(*) FROM xp_events WHERE ref_id = ?1 AND substr(reason, 1, length(?2)) = ?2",
                           habit_id, prefix);
    if (!flips) return fail(std::move(flips.error()));
    const bool standing = *flips % 2 != 0;
    if (marked == standing) return false;
    // Two devices flipping at once write the same reason, and idx_xp_habit_once keeps one.
    return insert_xp_event_once(store, ts, marked ? amount : -amount, prefix + std::to_string(*flips), habit_id);
}

// ---- wallet ----

Result<int64_t> token_balance(Store& store) {
    return query_int(store, "SELECT coalesce(sum(delta), 0) FROM token_ledger");
}

Result<int64_t> tokens_spent_between(Store& store, core::UtcTime from, core::UtcTime to) {
    return query_int(store, "SELECT coalesce(sum(delta), 0) FROM token_ledger WHERE delta < 0 AND ts >= ?1 AND ts < ?2",
                     core::format_utc(from), core::format_utc(to));
}

Result<std::vector<std::string>> token_entry_times(Store& store, std::string_view reason, core::UtcTime from,
                                                   core::UtcTime to) {
    std::vector<std::string> out;
    auto st = store.for_each(
        "SELECT ts FROM token_ledger WHERE reason = ?1 AND ts >= ?2 AND ts < ?3 ORDER BY ts",
        [&](const Statement& r) { out.push_back(r.text(0)); }, reason, core::format_utc(from), core::format_utc(to));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<uint32_t> count_token_entries(Store& store, std::string_view reason) {
    return ledger_count(store, "SELECT count(*) FROM token_ledger WHERE reason = ?1", reason);
}

Result<uint32_t> count_token_entries_for_ref(Store& store, std::string_view reason, int64_t ref_id) {
    return ledger_count(store, "SELECT count(*) FROM token_ledger WHERE reason = ?1 AND ref_id = ?2", reason, ref_id);
}

Result<uint32_t> count_token_entries_between(Store& store, std::string_view reason, core::UtcTime from,
                                             core::UtcTime to) {
    return ledger_count(store, "SELECT count(*) FROM token_ledger WHERE reason = ?1 AND ts >= ?2 AND ts < ?3", reason,
                        core::format_utc(from), core::format_utc(to));
}

Result<std::set<std::string>> shop_purchase_reasons(Store& store) {
    return text_set(store, "SELECT DISTINCT reason FROM token_ledger WHERE reason >= 'shop:' AND reason < 'shop;'");
}

Result<uint32_t> last_rewarded_level(Store& store) {
    return ledger_count(store, "SELECT coalesce(max(ref_id), 0) FROM token_ledger WHERE reason = 'level'");
}

Result<TokenOverdraft> replay_wallet_debt(Store& store) {
    TokenOverdraft out;
    int64_t sum = 0;
    auto st = store.for_each("SELECT device_id, id, delta FROM token_ledger ORDER BY ts, device_id, id",
                             [&](const Statement& r) -> Status {
                                 if (__builtin_add_overflow(sum, r.int64(2), &sum))
                                     return fail(StorageError::sqlite(1 /* SQLITE_ERROR */, "integer overflow"));
                                 if (sum >= 0)
                                     out.marker.reset();
                                 else if (!out.marker)
                                     out.marker = r.text(0) + ":" + std::to_string(r.int64(1));
                                 return {};
                             });
    if (!st) return fail(std::move(st.error()));
    if (sum == std::numeric_limits<int64_t>::min())
        return fail(StorageError::sqlite(1 /* SQLITE_ERROR */, "integer overflow"));
    out.debt = -sum;
    return out;
}

Result<uint32_t> no_spend_streak_days(Store& store, std::string_view modifier) {
    auto recorded = text_set(store, "SELECT date FROM day_stats");
    if (!recorded) return fail(std::move(recorded.error()));
    if (recorded->empty()) return 0u;
    const auto start = core::parse_date(*recorded->rbegin());
    const auto end = core::parse_date(*recorded->begin());
    if (!start || !end) return 0u;
    auto spent = text_set(store, "SELECT DISTINCT date(ts, ?1) FROM token_ledger WHERE delta < 0", modifier);
    if (!spent) return fail(std::move(spent.error()));

    // Walking back day by day from the latest recorded day, counting recorded days until a
    // spending day, is the same as counting the recorded days after the latest spending day
    // of [end, start]; this form stays cheap whatever dates a damaged row holds.
    std::optional<core::Date> last_spend;
    for (const auto& text : *spent) {
        auto day = core::parse_date(text);
        if (day && *day >= *end && *day <= *start && (!last_spend || *day > *last_spend)) last_spend = day;
    }
    uint32_t n = 0;
    for (const auto& text : *recorded) {
        auto day = core::parse_date(text);
        // The walk looks days up by their written form, so only that form of a date counts.
        if (!day || core::format_date(*day) != text) continue;
        if (*day >= *end && *day <= *start && (!last_spend || *day > *last_spend)) ++n;
    }
    return n;
}

// ---- experience ----

Result<int64_t> sum_xp_for_reason(Store& store, std::string_view reason, core::UtcTime from, core::UtcTime to) {
    return query_int(store, "SELECT coalesce(sum(amount), 0) FROM xp_events WHERE reason = ?1 AND ts >= ?2 AND ts < ?3",
                     reason, core::format_utc(from), core::format_utc(to));
}

Result<bool> count_xp_events(Store& store, std::string_view reason, core::UtcTime from, core::UtcTime to) {
    auto found = query_int(store, "SELECT EXISTS (SELECT 1 FROM xp_events WHERE reason = ?1 AND ts >= ?2 AND ts < ?3)",
                           reason, core::format_utc(from), core::format_utc(to));
    if (!found) return fail(std::move(found.error()));
    return *found != 0;
}

Result<std::vector<int64_t>> xp_amounts_between(Store& store, core::UtcTime from, core::UtcTime to) {
    std::vector<int64_t> out;
    auto st = store.for_each(
        "SELECT amount FROM xp_events WHERE ts >= ?1 AND ts < ?2", [&](const Statement& r) { out.push_back(r.int64(0)); },
        core::format_utc(from), core::format_utc(to));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::optional<std::string>> first_xp_award_time(Store& store, std::string_view reason, int64_t ref_id,
                                                       core::UtcTime from, core::UtcTime to) {
    auto first = store.query_value<std::optional<std::string>>(
        "SELECT min(ts) FROM xp_events WHERE reason = ?1 AND (ref_id = ?2 OR (ref_id IS NULL AND ts >= ?3 AND ts < ?4))",
        reason, ref_id, core::format_utc(from), core::format_utc(to));
    if (!first) return fail(std::move(first.error()));
    return first->value_or(std::nullopt);
}

Result<bool> xp_awarded(Store& store, std::string_view reason, int64_t ref_id, core::UtcTime from, core::UtcTime to) {
    auto first = first_xp_award_time(store, reason, ref_id, from, to);
    if (!first) return fail(std::move(first.error()));
    return first->has_value();
}

Result<int64_t> total_xp_earned(Store& store) {
    return query_int(store, "SELECT coalesce(sum(xp_earned), 0) FROM day_stats");
}

}  // namespace orvane::storage
