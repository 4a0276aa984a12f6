// stats_apps: where the time of a date range went, per program or per site, joined with the
// violations recorded against the same target under its other spelling.
#include <algorithm>
#include <map>

#include "app/cmd/stats/reports.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "core/rules.hpp"
#include "core/text.hpp"

namespace orvane::app::stats {

namespace {

constexpr std::string_view kBadKind = "статистика: неизвестный вид цели";
constexpr size_t kShownRows = 40;
// Every row: the totals cover the rows past the cut too.
constexpr uint32_t kAll = UINT32_MAX;

struct Row {
    std::string name;
    uint64_t secs = 0;
    uint64_t violations = 0;
};

bool ends_with_exe(std::string_view name) {
    return name.size() >= 4 && core::ascii_lower(name.substr(name.size() - 4)) == ".exe";
}

}  // namespace

std::string app_key(std::string_view name) {
    if (name.empty()) return {};
    // A path with either separator names its program by the file.
    if (name.find_first_of("\\/") != std::string_view::npos || ends_with_exe(name)) return core::exe_stem_lower(name);
    return core::ascii_lower(name);
}

Out<Json> app_report(storage::Store& store, std::string_view from_text, std::string_view to_text,
                     std::string_view kind_text, bool totals, bool english) {
    // The kind is checked before the dates.
    if (kind_text != "app" && kind_text != "site") return std::unexpected(message_in(english, kBadKind));
    const bool site = kind_text == "site";
    const auto from = core::parse_date(from_text);
    if (!from) return std::unexpected(message_in(english, kBadDate));
    const auto to = core::parse_date(to_text);
    if (!to) return std::unexpected(message_in(english, kBadDate));
    const auto to_next = core::next_day(*to);
    if (!to_next || core::days_from_date(*to) - core::days_from_date(*from) + 1 > kMaxRangeDays)
        return std::unexpected(message_in(english, kBadDate));
    const core::UtcTime start = day_start(*from);
    // An end before the start selects nothing.
    const core::UtcTime end = std::max(start, day_start(*to_next));

    auto fail = [english](const storage::StorageError& e) -> Out<Json> {
        return std::unexpected(translate_message(english, e.text()));
    };
    auto times = site ? storage::top_hosts_between(store, start, end, kAll)
                      : storage::top_apps_between(store, start, end, kAll);
    if (!times) return fail(times.error());
    auto hits = storage::top_violation_targets_of_kind(store, start, end,
                                                       site ? core::TargetKind::site : core::TargetKind::app, kAll);
    if (!hits) return fail(hits.error());

    std::map<std::string, Row> by_key;
    for (const auto& t : *times) {
        auto [it, fresh] = by_key.try_emplace(app_key(t.name));
        if (fresh) it->second.name = site ? core::host_to_display(t.name) : t.name;
        it->second.secs += static_cast<uint64_t>(std::max<int64_t>(t.secs, 0));
    }
    for (const auto& v : *hits) {
        auto [it, fresh] = by_key.try_emplace(app_key(v.target));
        if (fresh) it->second.name = site ? core::host_to_display(v.target) : core::exe_stem_lower(v.target);
        it->second.violations += v.hits;
    }

    std::vector<Row> rows;
    rows.reserve(by_key.size());
    uint64_t total_secs = 0, total_violations = 0;
    for (auto& [key, row] : by_key) {
        total_secs += row.secs;
        total_violations += row.violations;
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.secs != b.secs) return a.secs > b.secs;
        return a.violations > b.violations;
    });
    const size_t total_rows = rows.size();
    if (rows.size() > kShownRows) rows.resize(kShownRows);

    Json list = Json::array();
    for (const auto& r : rows)
        list.push_back(Json{{"name", r.name},
                            {"secs", r.secs},
                            {"violations", static_cast<uint32_t>(std::min<uint64_t>(r.violations, UINT32_MAX))},
                            {"kind", std::string(kind_text)}});
    if (!totals) return list;
    Json o = Json::object();
    o["rows"] = std::move(list);
    o["total_secs"] = total_secs;
    o["total_violations"] = static_cast<uint32_t>(std::min<uint64_t>(total_violations, UINT32_MAX));
    o["total_rows"] = static_cast<uint32_t>(std::min<size_t>(total_rows, UINT32_MAX));
    return o;
}

}  // namespace orvane::app::stats
