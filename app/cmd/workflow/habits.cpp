// The habit commands: list, marks of a range, one day's mark with its experience and recount,
// and creating, renaming and deleting habits. Every command but the range answers the whole list.
#include <algorithm>

#include "app/cmd/tasks.hpp"
#include "app/cmd/workflow/workflow.hpp"
#include "app/days/counting.hpp"
#include "app/dispatch/args.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/i18n/translate.hpp"
#include "core/text.hpp"
#include "storage/game_repo.hpp"
#include "storage/habits_repo.hpp"

namespace orvane::app::cmd {

namespace {

constexpr size_t kMaxHabitName = 80;
constexpr int64_t kPaletteSize = 6;
constexpr int64_t kHabitXp = 5;

BodyResult answer_list(bool en, storage::Store& store, core::Date today) {
    auto views = list_habit_views(store, today);
    if (!views) return std::unexpected(storage_text(en, views.error()));
    Json out = Json::array();
    for (const HabitView& v : *views) out.push_back(habit_view_json(v));
    return out;
}

Checked<std::string> check_habit(bool en, std::string_view name, int64_t color) {
    const std::string_view trimmed = core::trim_white_space(name);
    if (trimmed.empty()) return std::unexpected(refusal_text(en, "привычка: нужно название"));
    if (core::scalar_count(trimmed) > kMaxHabitName)
        return std::unexpected(refusal_text(en, "привычка: название не длиннее {max} символов",
                                            {{"max", std::to_string(kMaxHabitName)}}));
    if (color < 0 || color >= kPaletteSize) return std::unexpected(refusal_text(en, "привычка: такого цвета в палитре нет"));
    return std::string(trimmed);
}

BodyResult habits_list(App& app, const Args&) {
    const core::UtcTime now = clock_now(app);
    return with_store(app, [&](AppState&, bool en, storage::Store& store) { return answer_list(en, store, day_of(now)); });
}

BodyResult habits_marks(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        auto marks = storage::habit_marks_between(store, args.text("from"), args.text("to"));
        if (!marks) return std::unexpected(storage_text(en, marks.error()));
        Json out = Json::array();
        for (const auto& m : *marks) {
            Json row = Json::object();
            row["habit_id"] = m.habit_id;
            row["date"] = m.date;
            row["state"] = m.state;
            out.push_back(std::move(row));
        }
        return out;
    });
}

BodyResult habits_mark(App& app, const Args& args) {
    const core::UtcTime now = clock_now(app);
    return with_store(app, [&](AppState& state, bool en, storage::Store& store) -> BodyResult {
        std::optional<storage::HabitMarkState> mark;
        if (auto value = args.opt_text("stateValue")) {
            mark = storage::habit_mark_state_from(*value);
            if (!mark) return std::unexpected(refusal_text(en, "привычка: неизвестная отметка"));
        }
        const auto date = core::parse_date(args.text("date"));
        if (!date) return std::unexpected(refusal_text(en, "неверная дата"));
        const core::Date today = day_of(now);
        if (*date > today) return std::unexpected(refusal_text(en, "привычка: будущий день отметить нельзя"));
        const std::string text = core::format_date(*date);
        const int64_t id = args.i64("id");
        if (auto set = storage::set_habit_mark(store, id, text, mark, now); !set)
            return std::unexpected(storage_text(en, set.error()));
        // Experience belongs to the day itself: marking an earlier day never changes it.
        if (*date == today) {
            const bool marking = mark == storage::HabitMarkState::Done;
            if (auto xp = storage::toggle_habit_xp(store, id, text, marking, kHabitXp, now); !xp)
                return std::unexpected(storage_text(en, xp.error()));
        }
        auto recount = stats::recount_day(store, *date, stats::read_daily_goal(store), now);
        if (!recount) return std::unexpected(recount.error());
        stats::merge_day_news(state.pending_news, std::move(recount->news));
        return answer_list(en, store, today);
    });
}

BodyResult habits_create(App& app, const Args& args) {
    const core::UtcTime now = clock_now(app);
    return with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        auto name = check_habit(en, args.text("name"), args.i64("color"));
        if (!name) return std::unexpected(name.error());
        if (auto id = storage::insert_habit(store, *name, args.i64("color"), now); !id)
            return std::unexpected(storage_text(en, id.error()));
        const core::Date today = day_of(now);
        // Today has one habit more to count.
        if (auto counted = stats::count_day_atomic(store, today, stats::read_daily_goal(store), now); !counted)
            return std::unexpected(translate_message(en, counted.error()));
        return answer_list(en, store, today);
    });
}

BodyResult habits_update(App& app, const Args& args) {
    const core::UtcTime now = clock_now(app);
    return with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        auto name = check_habit(en, args.text("name"), args.i64("color"));
        if (!name) return std::unexpected(name.error());
        if (auto n = storage::update_habit(store, args.i64("id"), *name, args.i64("color")); !n)
            return std::unexpected(storage_text(en, n.error()));
        return answer_list(en, store, day_of(now));
    });
}

BodyResult habits_delete(App& app, const Args& args) {
    const core::UtcTime now = clock_now(app);
    return with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        const int64_t id = args.i64("id");
        auto dates = storage::habit_mark_dates(store, id);
        if (!dates) return std::unexpected(storage_text(en, dates.error()));
        if (auto n = storage::delete_habit(store, id); !n) return std::unexpected(storage_text(en, n.error()));
        const core::Date today = day_of(now);
        const uint32_t goal = stats::read_daily_goal(store);
        // Sorted as dates, not as text: a synced mark may carry a date without leading zeros.
        std::vector<core::Date> days{today};
        for (const std::string& text : *dates)
            if (auto date = core::parse_date(text)) days.push_back(*date);
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        // Earliest first, each with its own unlocking; a failure leaves the later days for their
        // next recount.
        for (core::Date date : days)
            if (auto counted = stats::count_day_atomic(store, date, goal, now); !counted)
                return std::unexpected(counted.error());
        return answer_list(en, store, today);
    });
}

}  // namespace

Json habit_view_json(const HabitView& view) {
    Json out = Json::object();
    out["id"] = view.id;
    out["name"] = view.name;
    out["color"] = view.color;
    out["streak"] = view.streak;
    out["today"] = optional_json(view.today);
    out["since"] = view.since;
    out["marked"] = view.marked;
    return out;
}

void register_habit_commands(Dispatcher& d) {
    d.register_body("habits_list", &habits_list);
    d.register_body("habits_marks", &habits_marks);
    d.register_body("habits_mark", &habits_mark);
    d.register_body("habits_create", &habits_create);
    d.register_body("habits_update", &habits_update);
    d.register_body("habits_delete", &habits_delete);
}

}  // namespace orvane::app::cmd
