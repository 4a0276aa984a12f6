// The week shelf: one item per finished week, ranked by its statistics rows and raised by the
// rank boosts bought for it.
#include <algorithm>

#include "app/days/counting.hpp"
#include "core/gamification/fire.hpp"
#include "storage/shelf_repo.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::stats {

namespace {

core::Date week_monday(core::Date d) { return core::add_days(d, -static_cast<int64_t>(core::iso_weekday(d))); }

}  // namespace

Out<void> update_week_shelf(storage::Store& store, core::Date date, core::UtcTime now) {
    const core::Date prev = core::add_days(week_monday(date), -7);
    std::vector<core::Date> weeks;
    std::optional<core::Date> first_candidate;
    bool only_prev = false;

    auto latest = storage::latest_shelf_item(store);
    if (!latest) return std::unexpected(latest.error().text());
    std::optional<core::Date> newest = *latest ? core::parse_date((*latest)->week_start) : std::nullopt;
    if (newest) {
        if (*newest >= prev) only_prev = true;
        else first_candidate = core::add_days(*newest, 7);
    } else {
        auto first = storage::first_day_stats_date(store);
        if (!first) return std::unexpected(first.error().text());
        std::optional<core::Date> first_day = *first ? core::parse_date(**first) : std::nullopt;
        if (!first_day) only_prev = true;
        else if (core::add_days(prev, 6) < *first_day) return {};  // nothing before the last finished week
        else first_candidate = week_monday(*first_day);
    }
    if (!only_prev)
        for (core::Date w = *first_candidate; w < prev; w = core::add_days(w, 7)) {
            auto rows = storage::day_stats_between(store, core::format_date(w), core::format_date(core::add_days(w, 6)));
            if (!rows) return std::unexpected(rows.error().text());
            if (!rows->empty()) weeks.push_back(w);
        }
    weeks.push_back(prev);

    for (core::Date w : weeks) {
        const std::string start = core::format_date(w);
        auto rows = storage::day_stats_between(store, start, core::format_date(core::add_days(w, 6)));
        if (!rows) return std::unexpected(rows.error().text());
        uint32_t active = 0, clean = 0;
        uint64_t quality = 0;
        for (const storage::DayStats& r : *rows) {
            if (r.focus_secs == 0) continue;
            ++active;
            quality += r.quality_score;
            if (r.violations_count == 0) ++clean;
        }
        const uint32_t average = active == 0 ? 0 : static_cast<uint32_t>(quality / active);
        const uint8_t rank = core::shelf_rank(clean, active, average);
        if (auto ins = storage::insert_shelf_item(store, start, rank, now); !ins)
            return std::unexpected(ins.error().text());
        auto bought = storage::count_token_entries_for_ref(store, "rank", date_ref_id(w));
        if (!bought) return std::unexpected(bought.error().text());
        auto limits = read_game_limits(store, date);
        if (!limits) return std::unexpected(limits.error());
        const uint32_t raised = std::min<uint32_t>(255, rank + std::min<uint32_t>(*bought, 255));
        const uint8_t final_rank = static_cast<uint8_t>(std::min<uint32_t>(limits->max_rank, raised));
        if (auto st = storage::set_shelf_rank(store, start, final_rank); !st) return std::unexpected(st.error().text());
    }
    return {};
}

}  // namespace orvane::app::stats
