#include "storage/habits_repo.hpp"

#include <array>

#include "storage/ids.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

namespace {

constexpr std::array<std::pair<std::string_view, HabitMarkState>, 3> kStates{
    {{"done", HabitMarkState::Done}, {"fail", HabitMarkState::Fail}, {"pass", HabitMarkState::Pass}}};

}  // namespace

std::string_view to_string(HabitMarkState s) {
    for (const auto& [text, state] : kStates)
        if (state == s) return text;
    return "done";
}

std::optional<HabitMarkState> habit_mark_state_from(std::string_view text) {
    for (const auto& [t, state] : kStates)
        if (t == text) return state;
    return std::nullopt;
}

Result<std::vector<Habit>> list_habits(Store& store) {
    std::vector<Habit> out;
    auto st = store.for_each("SELECT id, name, color, created_at FROM habits ORDER BY created_at, id",
                             [&](const Statement& s) {
                                 out.push_back(Habit{s.get<int64_t>(0), s.text(1), s.get<int64_t>(2), s.text(3)});
                             });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<int64_t> insert_habit(Store& store, std::string_view name, int64_t color, core::UtcTime now) {
    auto row = allocate_row(store, "habits");
    if (!row) return fail(std::move(row.error()));
    auto r = store.execute("INSERT INTO habits (id, device_id, name, color, created_at) VALUES (?1, ?2, ?3, ?4, ?5)", row->id,
                           row->device_id, name, color, core::format_utc(now));
    if (!r) return fail(std::move(r.error()));
    return row->id;
}

Result<int64_t> update_habit(Store& store, int64_t id, std::string_view name, int64_t color) {
    return store.execute("UPDATE habits SET name = ?2, color = ?3 WHERE id = ?1", id, name, color);
}

Result<int64_t> delete_habit(Store& store, int64_t id) {
    return store.execute("DELETE FROM habits WHERE id = ?1", id);
}

Result<std::vector<std::string>> habit_mark_dates(Store& store, int64_t habit_id) {
    std::vector<std::string> out;
    auto st = store.for_each("SELECT date FROM habit_marks WHERE habit_id = ?1 ORDER BY date",
                             [&](const Statement& s) { out.push_back(s.text(0)); }, habit_id);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<HabitMark>> habit_marks_between(Store& store, std::string_view from, std::string_view to) {
    std::vector<HabitMark> out;
    auto st = store.for_each(
        "SELECT habit_id, date, state FROM habit_marks WHERE date >= ?1 AND date <= ?2 ORDER BY date",
        [&](const Statement& s) { out.push_back(HabitMark{s.get<int64_t>(0), s.text(1), s.text(2)}); }, from, to);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<HabitMarkPage> habit_marks_newest(Store& store, int64_t habit_id, std::string_view through,
                                         const std::optional<std::string>& before, size_t limit) {
    HabitMarkPage page;
    auto on_row = [&](const Statement& s) {
        ++page.rows;
        page.oldest = s.text(0);
        auto date = core::parse_date(s.text_view(0));
        auto state = habit_mark_state_from(s.text_view(1));
        if (date && state) page.marks.emplace_back(*date, *state);
    };
    const auto n = static_cast<int64_t>(limit);
    Status st = before ? store.for_each("SELECT date, state FROM habit_marks WHERE habit_id = ?1 AND date <= ?2 "
                                        "AND date < ?3 ORDER BY date DESC LIMIT ?4",
                                        on_row, habit_id, through, *before, n)
                       : store.for_each("SELECT date, state FROM habit_marks WHERE habit_id = ?1 AND date <= ?2 "
                                        "ORDER BY date DESC LIMIT ?3",
                                        on_row, habit_id, through, n);
    if (!st) return fail(std::move(st.error()));
    return page;
}

Result<std::optional<core::Date>> earliest_habit_mark(Store& store, int64_t habit_id) {
    // Dates written YYYY-MM-DD sort as text in date order: the first of them that reads is the
    // earliest of that form (one that names no real day is stepped past). A date written with a
    // one-digit month or day sorts anywhere, so each of those, rare as they are, is read.
    constexpr std::string_view first_padded =
        "SELECT date FROM habit_marks WHERE habit_id = ?1 AND state IN ('done', 'fail', 'pass') "
        "AND date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' ORDER BY date LIMIT 1 OFFSET ?2";
    constexpr std::string_view unpadded =
        "SELECT date FROM habit_marks WHERE habit_id = ?1 AND state IN ('done', 'fail', 'pass') "
        "AND NOT date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'";
    std::optional<core::Date> earliest;
    for (int64_t skip = 0;; ++skip) {
        auto text = store.query_value<std::string>(first_padded, habit_id, skip);
        if (!text) return fail(std::move(text.error()));
        if (!*text) break;
        if ((earliest = core::parse_date(**text))) break;
    }
    auto st = store.for_each(
        unpadded,
        [&](const Statement& s) {
            if (auto date = core::parse_date(s.text_view(0)); date && (!earliest || *date < *earliest)) earliest = date;
        },
        habit_id);
    if (!st) return fail(std::move(st.error()));
    return earliest;
}

Result<std::optional<HabitMarkState>> set_habit_mark(Store& store, int64_t habit_id, std::string_view date,
                                                     std::optional<HabitMarkState> state, core::UtcTime now) {
    // The previous state only informs the caller; failing to read it never stops the mark.
    std::optional<HabitMarkState> previous;
    if (auto old = store.query_value<std::string>("SELECT state FROM habit_marks WHERE habit_id = ?1 AND date = ?2",
                                                  habit_id, date);
        old && *old)
        previous = habit_mark_state_from(**old);
    Result<int64_t> r = state ? store.execute(
                                    "INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES (?1, ?2, ?3, ?4)"
                                    " ON CONFLICT(habit_id, date) DO UPDATE SET state = excluded.state,"
                                    " marked_at = excluded.marked_at",
                                    habit_id, date, to_string(*state), core::format_utc(now))
                              : store.execute("DELETE FROM habit_marks WHERE habit_id = ?1 AND date = ?2", habit_id, date);
    if (!r) return fail(std::move(r.error()));
    return previous;
}

Result<uint32_t> pass_unmarked_habits(Store& store, std::string_view date, core::UtcTime now) {
    auto r = store.execute(
        "INSERT INTO habit_marks (habit_id, date, state, marked_at) SELECT id, ?1, 'pass', ?2 FROM habits"
        " WHERE id NOT IN (SELECT habit_id FROM habit_marks WHERE date = ?1)",
        date, core::format_utc(now));
    if (!r) return fail(std::move(r.error()));
    return static_cast<uint32_t>(*r);
}

Result<HabitDayCounts> habit_day_counts(Store& store, std::string_view date, std::string_view date_modifier) {
    auto existing =
        store.query_value<int64_t>("SELECT count(*) FROM habits WHERE date(created_at, ?2) <= ?1", date, date_modifier);
    if (!existing) return fail(std::move(existing.error()));
    auto done = store.query_value<int64_t>(
        "SELECT count(*) FROM habit_marks m JOIN habits h ON h.id = m.habit_id"
        " WHERE m.date = ?1 AND m.state = 'done' AND date(h.created_at, ?2) <= ?1",
        date, date_modifier);
    if (!done) return fail(std::move(done.error()));
    return HabitDayCounts{static_cast<uint32_t>(done->value_or(0)), static_cast<uint32_t>(existing->value_or(0))};
}

}  // namespace orvane::storage
