// Keeping statistics complete unasked: closing days that ended unnoticed, replaying statistics
// of rows from other devices, and the one-off experience backfill.
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/days/counting.hpp"
#include "app/ground/day.hpp"
#include "app/ground/state.hpp"
#include "storage/bets_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::stats {

namespace {

constexpr int kCloseLookBackDays = 62;

// Days to close, or the storage error's text of the step that failed.
Out<std::set<core::Date>> unclosed_days(storage::Store& store, core::Date today) {
    core::Date start = core::add_days(today, -kCloseLookBackDays);
    auto stamps = storage::recent_day_stamps(store, core::format_date(today), kCloseLookBackDays);
    if (!stamps) return std::unexpected(stamps.error().text());
    if (auto closed = first_ended_day(*stamps)) start = std::max(start, core::add_days(*closed, 1));
    auto dates = dates_with_data(store, today);
    if (!dates) return std::unexpected(dates.error());
    std::set<core::Date> days;
    for (core::Date d : *dates)
        if (start <= d && d < today) days.insert(d);
    days.insert(core::add_days(today, -1));
    auto bets = storage::unsettled_bet_dates(store, core::format_date(today));
    if (!bets) return std::unexpected(bets.error().text());
    for (const std::string& t : *bets)
        if (auto d = core::parse_date(t)) days.insert(*d);
    return days;
}

// The date a pending row points at through one of its date keys, or none.
std::optional<core::Date> key_date(const nlohmann::json& payload, std::string_view key) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (auto d = core::parse_date(text); d && text.size() == 10) return d;
    if (text.size() > 10 && (text[10] == 'T' || text[10] == 't' || text[10] == ' '))
        if (auto t = core::parse_utc(text)) return day_of(*t);
    return std::nullopt;
}

constexpr std::string_view kDateKeys[] = {"date",         "ts",      "started_at", "ended_at",
                                          "completed_at", "seen_at", "marked_at",  "created_at"};
constexpr std::string_view kDatedTables[] = {"segments",   "day_bets",     "guests",      "xp_events",
                                             "violations", "habit_marks",  "token_ledger", "detox_sessions",
                                             "meditation_sessions"};

}  // namespace

void close_unclosed_days(AppState& state, core::Date today, core::UtcTime now) {
    if (!state.store) return;
    storage::Store& store = *state.store;
    const uint32_t goal = read_daily_goal(store);
    auto days = unclosed_days(store, today);
    if (!days) {
        std::fprintf(stderr, "не удалось найти незакрытые дни: %s\n", days.error().c_str());
        days = std::set<core::Date>{core::add_days(today, -1)};
    }
    for (core::Date d : *days) {
        auto r = recount_day(store, d, goal, now);
        if (r) merge_day_news(state.pending_news, std::move(r->news));
        else std::fprintf(stderr, "не удалось закрыть день %s: %s\n", core::format_date(d).c_str(), r.error().c_str());
    }
}

Out<uint32_t> replay_pending_stats(storage::Store& store, core::UtcTime now) {
    auto outer = storage::Savepoint::begin(store, "stats_atomic");
    if (!outer) return std::unexpected(outer.error().text());
    auto rows = storage::list_pending_stats(store);
    if (!rows) return std::unexpected(rows.error().text());
    const core::Date today = day_of(now);
    std::optional<core::Date> start;
    bool full = false;
    auto consider = [&](std::optional<core::Date> d) {
        if (d && *d <= today && (!start || *d < *start)) start = d;
    };
    for (const storage::PendingStatsRow& row : *rows) {
        const nlohmann::json payload = nlohmann::json::parse(row.payload, nullptr, false);
        if (row.table_name == "habits") {
            full = true;
            break;
        }
        if (payload.is_discarded() || !payload.is_object()) continue;
        if (row.table_name == "settings") {
            auto key = payload.find("key");
            if (key == payload.end() || !key->is_string()) continue;
            if (*key == "day_zone_secs") {
                full = true;
                break;
            }
            if (*key == "daily_goal") consider(today);
            continue;
        }
        const bool dated = std::find(std::begin(kDatedTables), std::end(kDatedTables), row.table_name) !=
                           std::end(kDatedTables);
        if (row.table_name == "tasks") {
            consider(key_date(payload, "completed_at"));
        } else if (dated || row.table_name == "notes") {
            if (row.table_name == "notes" && payload.value("origin", nlohmann::json()) != "parked") continue;
            for (std::string_view k : kDateKeys) consider(key_date(payload, k));
        }
    }
    uint32_t counted = 0;
    if (full) {
        auto all = rebuild_all_stats(store, now);
        if (!all) return all;
        counted = *all;
    } else if (start) {
        auto inner = storage::Savepoint::begin(store, "stats_atomic");
        if (!inner) return std::unexpected(inner.error().text());
        auto n = rebuild_stats(store, start, now);
        if (!n) return n;
        if (auto st = inner->release(); !st) return std::unexpected(st.error().text());
        counted = *n;
    }
    if (auto st = storage::clear_pending_stats(store); !st) return std::unexpected(st.error().text());
    if (auto st = outer->release(); !st) return std::unexpected(st.error().text());
    return counted;
}

Out<void> run_xp_v2_backfill(storage::Store& store, core::UtcTime now) {
    auto done = storage::get_setting(store, "xp_v2_backfill");
    if (!done) return std::unexpected(done.error().text());
    if (*done) return {};
    const uint32_t goal = read_daily_goal(store);
    auto dates = dates_with_data(store, day_of(now));
    if (!dates) return std::unexpected(dates.error());
    // Each day with its own unlocking: what a day reaches stays reached when a later day lowers it.
    CountingRun run;
    for (core::Date d : *dates)
        if (auto r = count_day_atomic(store, d, goal, now, &run); !r)
            std::fprintf(stderr, "не удалось пересчитать день %s: %s\n", core::format_date(d).c_str(), r.error().c_str());
    if (auto st = storage::set_setting(store, "xp_v2_backfill", "1"); !st) return std::unexpected(st.error().text());
    return {};
}

}  // namespace orvane::app::stats
