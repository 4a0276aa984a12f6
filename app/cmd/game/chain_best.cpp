#include "app/cmd/game/chain_best.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "app/cmd/stats/counting.hpp"
#include "core/date.hpp"
#include "core/time.hpp"

namespace orvane::app::game {
namespace {

// Every start in the stored form "YYYY-MM-DDTHH:MM:SSZ", so text order is time order and the first
// ten characters are the UTC date.
constexpr std::string_view kDayCounts =
    "SELECT substr(started_at, 1, 10), sum(kind = 'focus' AND outcome = 'completed'), "
    "sum(NOT (length(started_at) = 20 AND substr(started_at, 12, 2) < '24' AND started_at GLOB "
    "'[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]Z')) "
    "FROM segments GROUP BY 1";

std::string midnight(core::Date d) { return core::format_date(d) + "T00:00:00Z"; }

}  // namespace

Out<uint32_t> lifetime_focus_run(storage::Store& store) {
    auto rows = store.query_rows<std::string, int64_t, int64_t>(kDayCounts);
    if (!rows) return std::unexpected(rows.error().text());
    std::map<core::Date, int64_t> completed;
    for (const auto& [date, count, odd] : *rows) {
        const auto d = core::parse_date(date);
        // A start in another form: the full walk reads it as written.
        if (odd != 0 || !d) return stats::longest_focus_run(store);
        completed[*d] = count;
    }
    // A local day lies within two neighbouring UTC dates D, D+1, so the window from D-1 to D+2
    // holds it whole, and the completed focus of D-1, D, D+1 bound its run.
    struct Window {
        core::Date day;
        int64_t bound;
    };
    std::vector<Window> windows;
    windows.reserve(completed.size());
    auto count_of = [&](core::Date d) {
        const auto it = completed.find(d);
        return it == completed.end() ? int64_t{0} : it->second;
    };
    for (const auto& [day, count] : completed)
        if (count > 0)
            windows.push_back({day, count_of(core::add_days(day, -1)) + count + count_of(core::add_days(day, 1))});
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
        return a.bound != b.bound ? a.bound > b.bound : a.day < b.day;
    });
    uint32_t best = 0;
    for (const Window& w : windows) {
        if (w.bound <= int64_t{best}) break;
        const auto from = core::parse_utc(midnight(core::add_days(w.day, -1)));
        const auto to = core::parse_utc(midnight(core::add_days(w.day, 2)));
        if (!from || !to) return stats::longest_focus_run(store);
        auto run = stats::longest_focus_run(store, std::make_pair(*from, *to));
        if (!run) return run;
        best = std::max(best, *run);
    }
    return best;
}

}  // namespace orvane::app::game
