// Shortening corrections of finished open-ended groups and the history that folds them back.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "storage/repo_reads.hpp"
#include "storage/segments_repo.hpp"

namespace orvane::storage {

namespace {

using nlohmann::json;

// A text that is not a JSON array reads as an empty one.
json read_array(std::string_view text) {
    json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    return parsed.is_array() ? parsed : json::array();
}

// `text` with `entry` appended when it is a JSON array, else an array of `entry` alone. The old
// elements are kept byte for byte, whatever they hold.
std::string append_to_array(std::string_view text, const std::string& entry) {
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_array() || parsed.empty()) return "[" + entry + "]";
    size_t close = text.find_last_of(']');
    return std::string(text.substr(0, close)) + "," + entry + "]";
}

StorageError refused() { return StorageError::sqlite(21 /* SQLITE_MISUSE */, "invalid query"); }

struct History {
    bool finished = false;
    int64_t worked_secs = 0;
    std::map<std::string, json> versions;
};

Result<History> read_history(Store& store, std::string_view group_id) {
    History h;
    auto st = store.for_each(
        "SELECT worked_secs, previous_versions, group_finished FROM segments WHERE group_id = ?1 "
        "ORDER BY started_at, id",
        [&](const Statement& row) {
            h.worked_secs += row.int64(0);
            h.finished = h.finished || row.int64(2) != 0;
            for (json& version : read_array(row.text_view(1))) {
                auto at = version.is_object() ? version.find("corrected_at") : version.end();
                if (!version.is_object() || at == version.end() || !at->is_string()) continue;
                std::string key = at->get<std::string>();
                h.versions[std::move(key)] = std::move(version);
            }
        },
        std::string(group_id));
    if (!st) return fail(std::move(st.error()));
    return h;
}

}  // namespace

std::string revision_text(core::UtcTime t) {
    std::string base = core::format_utc(core::UtcTime::from_unix(t.secs));
    base.pop_back();  // the final "Z"
    return fmt::format("{}.{:09}Z", base, t.nanos);
}

Result<json> open_ended_group_history(Store& store, std::string_view group_id) {
    auto h = read_history(store, group_id);
    if (!h) return fail(std::move(h.error()));
    json versions = json::array();
    for (auto& [key, value] : h->versions) versions.push_back(std::move(value));
    return json{{"finished", h->finished}, {"versions", std::move(versions)}, {"worked_secs", h->worked_secs}};
}

Result<std::vector<core::UtcTime>> correct_open_ended_group(Store& store, std::string_view group_id,
                                                            uint64_t worked_secs) {
    return correct_open_ended_group(store, group_id, worked_secs, system_now());
}

Result<std::vector<core::UtcTime>> correct_open_ended_group(Store& store, std::string_view group_id,
                                                            uint64_t worked_secs, core::UtcTime now) {
    // A savepoint is a transaction of its own at the top level and nests inside a caller's.
    return in_savepoint(
        store,
        [&]() -> Result<std::vector<core::UtcTime>> {
            auto history = read_history(store, group_id);
            if (!history) return fail(std::move(history.error()));
            if (!history->finished || history->worked_secs < 0 ||
                worked_secs > static_cast<uint64_t>(history->worked_secs))
                return fail(refused());

            auto rows = store.query_rows<int64_t, std::string, std::string, std::optional<int64_t>, std::string>(
                "SELECT id, started_at, ended_at, worked_secs, previous_versions FROM segments WHERE group_id = ?1 "
                "ORDER BY started_at, id",
                std::string(group_id));
            if (!rows) return fail(std::move(rows.error()));

            const std::string revision = revision_text(now);
            uint64_t budget = worked_secs;
            std::vector<core::UtcTime> starts;
            auto update = store.prepare(
                "UPDATE segments SET worked_secs = ?1, ended_at = ?2, revision_at = ?3, previous_versions = ?4, "
                "outcome = ?5 WHERE id = ?6");
            if (!update) return fail(std::move(update.error()));
            for (size_t k = 0; k < rows->size(); ++k) {
                auto& [id, started_at, ended_at, stored_worked, previous] = (*rows)[k];
                auto start = core::parse_utc(started_at);
                if (!start) return fail(refused());
                const uint64_t row_worked = non_negative(stored_worked.value_or(0));
                const uint64_t keep = std::min(budget, row_worked);
                const json entry = {{"corrected_at", revision},
                                    {"ended_at", ended_at},
                                    {"group_worked_secs", history->worked_secs},
                                    {"started_at", started_at},
                                    {"worked_secs", stored_worked.value_or(0)}};
                const std::string new_end = budget < row_worked
                                                ? utc_text(core::add_secs(*start, static_cast<int64_t>(keep)))
                                                : ended_at;
                const char* outcome = keep == 0 && k > 0 ? "manual_removed" : "manual_completed";
                update->reset();
                if (auto st = update->bind_all(keep, new_end, revision, append_to_array(previous, entry.dump(-1, ' ', false, json::error_handler_t::replace)),
                                               outcome, id);
                    !st)
                    return fail(std::move(st.error()));
                if (auto st = update->run(); !st) return fail(std::move(st.error()));
                budget -= keep;
                starts.push_back(*start);
            }
            return starts;
        },
        "open_ended_correct");
}

}  // namespace orvane::storage
