#include "app/cmd/tasks.hpp"

#include <array>
#include <atomic>
#include <concepts>
#include <cstring>
#include <fmt/format.h>

#include "app/days/counting.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/json_text.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "core/date.hpp"
#include "core/text.hpp"
#include "storage/game_repo.hpp"
#include "storage/lists_repo.hpp"

namespace orvane::app::cmd {

std::string refusal_text(bool english, std::string_view russian, std::initializer_list<core::PlaceholderPair> pairs) {
    const std::string_view tmpl = english ? lookup_english_message(russian).value_or(russian) : russian;
    return core::fill_placeholders(tmpl, pairs);
}

std::string storage_text(bool english, const storage::StorageError& error) {
    return translate_message(english, error.text());
}

core::UtcTime clock_now(App& app) { return app.services().clock->now_utc(); }

Checked<std::optional<int64_t>> ensure_task_list(bool english, storage::Store& store, std::optional<int64_t> list_id) {
    if (!list_id) return std::optional<int64_t>{};
    auto exists = storage::task_list_exists(store, *list_id);
    if (!exists) return std::unexpected(storage_text(english, exists.error()));
    if (!*exists) return std::unexpected(refusal_text(english, "список не найден"));
    return list_id;
}

Checked<std::optional<core::UtcTime>> parse_reminder_time(bool english, const std::optional<std::string>& text,
                                                          core::UtcTime now) {
    if (!text) return std::optional<core::UtcTime>{};
    const std::string_view trimmed = core::trim_white_space(*text);
    if (trimmed.empty()) return std::optional<core::UtcTime>{};
    auto at = core::parse_utc(trimmed);
    if (!at)
        return std::unexpected(refusal_text(english, "время напоминания: ожидается дата и время RFC 3339, а не «{text}»",
                                            {{"text", trimmed}}));
    if (*at < core::add_secs(now, -60)) return std::unexpected(refusal_text(english, "время напоминания уже прошло"));
    // Stored to the whole second, as every instant is.
    return std::optional<core::UtcTime>(core::UtcTime{at->secs, 0});
}

namespace {

using storage::Store;

constexpr uint32_t kMinEstimate = 1;
constexpr uint32_t kMaxEstimate = 40;
constexpr size_t kMaxTaskNotes = 2000;
constexpr size_t kMaxStepTitle = 200;
constexpr size_t kMaxListName = 40;
constexpr uint32_t kDoneListed = 30;
constexpr int64_t kTaskXp = 8;

constexpr std::array<std::string_view, 8> kPalette = {"#b8552e", "#b8862e", "#7f8f3a", "#5f8f6a",
                                                      "#3f8a8c", "#4a6fa5", "#8a5a9a", "#6e6a66"};
constexpr std::array<std::string_view, 8> kScreenNames = {"tasks",  "notes",  "my day",   "parking",
                                                          "задачи", "заметки", "мой день", "парковка"};


Json steps_json(const std::vector<storage::TaskStep>& steps) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(steps.size());
    for (const auto& s : steps) out.push_back(write_task_step(s));
    return out;
}

Json null_answer() { return Json(nullptr); }

// ---- the validators ----

Checked<std::string> check_task_title(bool en, std::string_view title) {
    const std::string_view t = core::trim_white_space(title);
    if (t.empty()) return std::unexpected(refusal_text(en, "название задачи не может быть пустым"));
    return std::string(t);
}

Checked<std::optional<uint32_t>> validate_estimate(bool en, std::optional<int64_t> estimate) {
    if (!estimate) return std::optional<uint32_t>{};
    if (*estimate < kMinEstimate || *estimate > kMaxEstimate) {
        const std::string min = std::to_string(kMinEstimate), max = std::to_string(kMaxEstimate);
        return std::unexpected(
            refusal_text(en, "оценка задачи: допустимо от {min} до {max} отрезков", {{"min", min}, {"max", max}}));
    }
    return std::optional<uint32_t>(static_cast<uint32_t>(*estimate));
}

// Exactly one of the three words: no trimming, no folding of case.
Checked<std::string> parse_priority(bool en, const std::optional<std::string>& priority) {
    if (!priority) return std::string("mid");
    for (std::string_view p : {"high", "mid", "low"})
        if (*priority == p) return *priority;
    return std::unexpected(refusal_text(en, "приоритет задачи: допустимо {allowed}, а не «{other}»",
                                        {{"allowed", "high, mid, low"}, {"other", *priority}}));
}

Checked<std::optional<std::string>> parse_due_date(bool en, const std::optional<std::string>& text) {
    if (!text) return std::optional<std::string>{};
    const std::string_view t = core::trim_white_space(*text);
    if (t.empty()) return std::optional<std::string>{};
    auto d = core::parse_date(t);
    if (!d)
        return std::unexpected(
            refusal_text(en, "срок задачи: ожидается дата вида ГГГГ-ММ-ДД, а не «{value}»", {{"value", t}}));
    return std::optional<std::string>(core::format_date(*d));
}

Checked<std::string> check_task_notes(bool en, std::string_view notes) {
    const std::string_view t = core::trim_white_space_end(notes);
    if (core::scalar_count(t) > kMaxTaskNotes) {
        const std::string max = std::to_string(kMaxTaskNotes);
        return std::unexpected(refusal_text(en, "заметка: не длиннее {max} символов", {{"max", max}}));
    }
    return std::string(t);
}

Checked<std::string> validate_step_title(bool en, std::string_view title) {
    const std::string_view t = core::trim_white_space(title);
    if (t.empty()) return std::unexpected(refusal_text(en, "шаг не может быть пустым"));
    if (core::scalar_count(t) > kMaxStepTitle) {
        const std::string max = std::to_string(kMaxStepTitle);
        return std::unexpected(refusal_text(en, "шаг: не длиннее {max} символов", {{"max", max}}));
    }
    return std::string(t);
}

Checked<std::string> validate_list_name(bool en, std::string_view name, const std::vector<storage::TaskList>& lists,
                                        std::optional<int64_t> excluded) {
    const std::string_view t = core::trim_white_space(name);
    if (t.empty()) return std::unexpected(refusal_text(en, "название списка не может быть пустым"));
    if (core::scalar_count(t) > kMaxListName) {
        const std::string max = std::to_string(kMaxListName);
        return std::unexpected(refusal_text(en, "название списка: не длиннее {max} символов", {{"max", max}}));
    }
    const std::string lower = core::unicode_lower(t);
    for (std::string_view screen : kScreenNames)
        if (lower == screen) return std::unexpected(refusal_text(en, "«{name}» — имя, занятое самим экраном", {{"name", t}}));
    for (const auto& l : lists)
        if (l.id != excluded && core::unicode_lower(l.name) == lower)
            return std::unexpected(refusal_text(en, "список «{name}» уже есть", {{"name", t}}));
    return std::string(t);
}

// Seven characters, ASCII letters compared without case, no trimming; the palette's own form.
Checked<std::string> validate_list_color(bool en, std::string_view color) {
    if (color.size() == 7) {
        const std::string lower = core::ascii_lower(color);
        for (std::string_view p : kPalette)
            if (lower == p) return std::string(p);
    }
    return std::unexpected(refusal_text(en, "цвет списка: только из палитры"));
}

std::string automatic_color(const std::vector<storage::TaskList>& lists) {
    for (std::string_view p : kPalette) {
        bool used = false;
        for (const auto& l : lists) used = used || l.color == p;
        if (!used) return std::string(p);
    }
    return std::string(kPalette[0]);
}

// ---- bodies ----

// A setter's storage result as the answer.
template <class R>
BodyResult done(bool en, const R& r) {
    if (!r) return std::unexpected(storage_text(en, r.error()));
    return null_answer();
}

BodyResult tasks_list(App& app, const Args&) {
    return with_store(app, [](AppState&, bool en, Store& store) -> BodyResult {
        auto listed = write_open_tasks_json(store);
        if (!listed) return std::unexpected(storage_text(en, listed.error()));
        return json_text_answer(std::move(*listed));
    });
}

BodyResult tasks_list_done(App& app, const Args&) {
    return with_store(app, [](AppState&, bool en, Store& store) -> BodyResult {
        auto tasks = storage::list_done_tasks(store, kDoneListed);
        if (!tasks) return std::unexpected(storage_text(en, tasks.error()));
        Json out = Json::array();
        for (const auto& t : *tasks) out.push_back(write_done_task(t));
        return out;
    });
}

BodyResult tasks_create(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto title = check_task_title(en, args.text("title"));
        if (!title) return std::unexpected(title.error());
        auto estimate = validate_estimate(en, args.opt_i64("estimate"));
        if (!estimate) return std::unexpected(estimate.error());
        auto priority = parse_priority(en, args.opt_text("priority"));
        if (!priority) return std::unexpected(priority.error());
        auto due = parse_due_date(en, args.opt_text("dueDate"));
        if (!due) return std::unexpected(due.error());
        auto list = ensure_task_list(en, store, args.opt_i64("listId"));
        if (!list) return std::unexpected(list.error());
        auto id = storage::insert_task(store, *title, *list, *estimate, *priority,
                                       due->has_value() ? std::optional<std::string_view>(**due) : std::nullopt,
                                       clock_now(app));
        if (!id) return std::unexpected(storage_text(en, id.error()));
        return Json(*id);
    });
}

BodyResult tasks_rename(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto title = check_task_title(en, args.text("title"));
        if (!title) return std::unexpected(title.error());
        return done(en, storage::set_task_title(store, args.i64("id"), *title));
    });
}

BodyResult tasks_delete(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        return done(en, storage::delete_task(store, args.i64("id")));
    });
}

BodyResult tasks_reorder(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        const std::vector<int64_t> ids = args.i64_list("ids");
        return done(en, storage::reorder_open_tasks(store, ids));
    });
}

Notice day_done_notice(bool en, const std::string& today) {
    Notice n;
    n.kind = "day_done";
    n.title = refusal_text(en, "На сегодня всё");
    n.body = refusal_text(en, "Можно взять из списка или закончить");
    n.tone = "good";
    n.link = today;
    n.record_once = true;
    NoticeAction to_tasks;
    to_tasks.label = refusal_text(en, "К задачам");
    to_tasks.view = "tasks";
    n.actions.push_back(std::move(to_tasks));
    return n;
}

BodyResult tasks_complete(App& app, const Args& args) {
    return with_store(app, [&](AppState& state, bool en, Store& store) -> BodyResult {
        const core::UtcTime now = clock_now(app);
        const int64_t id = args.i64("id");
        // Only this task's due date is needed, not the whole open list.
        auto due = storage::open_task_due_date(store, id);
        if (!due) return std::unexpected(storage_text(en, due.error()));
        // The completion, its experience and the recount commit once, together. What was done
        // before a failing step stands (a failing recount has undone its own writes): a failed
        // award leaves the task done, a failed recount the task done with its experience.
        auto sp = storage::Savepoint::begin(store, "task_complete");
        if (!sp) return std::unexpected(storage_text(en, sp.error()));
        auto changed = storage::complete_task(store, id, now);
        if (!changed) return std::unexpected(storage_text(en, changed.error()));
        // A missing id changed nothing and earns nothing.
        if (*changed > 0) {
            if (auto award = storage::insert_xp_event_once(store, now, kTaskXp, "task", id); !award) {
                if (auto st = sp->release(); !st) return std::unexpected(storage_text(en, st.error()));
                return std::unexpected(storage_text(en, award.error()));
            }
        }
        const core::Date today = day_of(now);
        auto recount = stats::recount_day(store, today, stats::read_daily_goal(store), now);
        if (auto st = sp->release(); !st) return std::unexpected(storage_text(en, st.error()));
        if (!recount) return std::unexpected(translate_message(en, recount.error()));
        stats::merge_day_news(state.pending_news, std::move(recount->news));
        const std::string today_text = core::format_date(today);
        if (*due && **due <= today_text) {
            // A failed read queues nothing; the completion stands.
            auto left = storage::any_open_task_due_by(store, today_text);
            if (left && !*left) state.pending_notices.push_back(day_done_notice(en, today_text));
        }
        return null_answer();
    });
}

BodyResult tasks_uncomplete(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        return done(en, storage::reopen_task(store, args.i64("id")));
    });
}

BodyResult tasks_set_list(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto list = ensure_task_list(en, store, args.opt_i64("listId"));
        if (!list) return std::unexpected(list.error());
        return done(en, storage::set_task_list(store, args.i64("id"), *list));
    });
}

BodyResult tasks_set_notes(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto notes = check_task_notes(en, args.text("notes"));
        if (!notes) return std::unexpected(notes.error());
        return done(en, storage::set_task_notes(store, args.i64("id"), *notes));
    });
}

BodyResult tasks_set_due_date(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto due = parse_due_date(en, args.opt_text("dueDate"));
        if (!due) return std::unexpected(due.error());
        return done(en, storage::set_task_due_date(store, args.i64("id"),
                                                   due->has_value() ? std::optional<std::string_view>(**due)
                                                                    : std::nullopt));
    });
}

BodyResult tasks_set_estimate(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto estimate = validate_estimate(en, args.opt_i64("estimate"));
        if (!estimate) return std::unexpected(estimate.error());
        return done(en, storage::set_task_estimate(store, args.i64("id"), *estimate));
    });
}

BodyResult tasks_set_priority(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto priority = parse_priority(en, args.text("priority"));
        if (!priority) return std::unexpected(priority.error());
        return done(en, storage::set_task_priority(store, args.i64("id"), *priority));
    });
}

BodyResult tasks_set_reminder(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto at = parse_reminder_time(en, args.opt_text("remindAt"), clock_now(app));
        if (!at) return std::unexpected(at.error());
        return done(en, storage::set_task_reminder(store, args.i64("id"), *at));
    });
}

// ---- steps ----

BodyResult tasks_step_add(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto title = validate_step_title(en, args.text("title"));
        if (!title) return std::unexpected(title.error());
        const int64_t task_id = args.i64("taskId");
        auto exists = storage::task_exists(store, task_id);
        if (!exists) return std::unexpected(storage_text(en, exists.error()));
        if (!*exists) return std::unexpected(refusal_text(en, "задача не найдена"));
        auto id = storage::insert_task_step(store, task_id, *title, clock_now(app));
        if (!id) return std::unexpected(storage_text(en, id.error()));
        return Json(*id);
    });
}

BodyResult tasks_step_rename(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto title = validate_step_title(en, args.text("title"));
        if (!title) return std::unexpected(title.error());
        return done(en, storage::set_task_step_title(store, args.i64("taskId"), args.i64("stepId"), *title));
    });
}

BodyResult tasks_step_toggle(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        return done(en, storage::toggle_task_step(store, args.i64("taskId"), args.i64("stepId")));
    });
}

BodyResult tasks_step_delete(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        return done(en, storage::delete_task_step(store, args.i64("taskId"), args.i64("stepId")));
    });
}

BodyResult tasks_step_reorder(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        const std::vector<int64_t> ids = args.i64_list("ids");
        return done(en, storage::reorder_task_steps(store, args.i64("taskId"), ids));
    });
}

// ---- lists ----

BodyResult lists_list(App& app, const Args&) {
    return with_store(app, [](AppState&, bool en, Store& store) -> BodyResult {
        auto lists = storage::list_task_lists(store);
        if (!lists) return std::unexpected(storage_text(en, lists.error()));
        Json out = Json::array();
        for (const auto& l : *lists) out.push_back(Json{{"id", l.id}, {"name", l.name}, {"color", l.color}});
        return out;
    });
}

BodyResult lists_create(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto lists = storage::list_task_lists(store);
        if (!lists) return std::unexpected(storage_text(en, lists.error()));
        auto name = validate_list_name(en, args.text("name"), *lists, std::nullopt);
        if (!name) return std::unexpected(name.error());
        std::string color;
        if (auto given = args.opt_text("color")) {
            auto checked = validate_list_color(en, *given);
            if (!checked) return std::unexpected(checked.error());
            color = std::move(*checked);
        } else {
            color = automatic_color(*lists);
        }
        auto id = storage::insert_task_list(store, *name, color);
        if (!id) return std::unexpected(storage_text(en, id.error()));
        return Json(*id);
    });
}

BodyResult lists_rename(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        auto lists = storage::list_task_lists(store);
        if (!lists) return std::unexpected(storage_text(en, lists.error()));
        const int64_t id = args.i64("id");
        bool found = false;
        for (const auto& l : *lists) found = found || l.id == id;
        if (!found) return std::unexpected(refusal_text(en, "список не найден"));
        auto name = validate_list_name(en, args.text("name"), *lists, id);
        if (!name) return std::unexpected(name.error());
        return done(en, storage::rename_task_list(store, id, *name));
    });
}

// The list must exist first: a missing id is refused before its other input is looked at.
Checked<void> require_list(bool en, Store& store, int64_t id) {
    auto exists = storage::task_list_exists(store, id);
    if (!exists) return std::unexpected(storage_text(en, exists.error()));
    if (!*exists) return std::unexpected(refusal_text(en, "список не найден"));
    return {};
}

BodyResult lists_set_color(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        const int64_t id = args.i64("id");
        if (auto ok = require_list(en, store, id); !ok) return std::unexpected(ok.error());
        auto color = validate_list_color(en, args.text("color"));
        if (!color) return std::unexpected(color.error());
        return done(en, storage::set_task_list_color(store, id, *color));
    });
}

BodyResult lists_delete(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, Store& store) -> BodyResult {
        const int64_t id = args.i64("id");
        if (auto ok = require_list(en, store, id); !ok) return std::unexpected(ok.error());
        return done(en, storage::delete_task_list(store, id));
    });
}

}  // namespace

Json write_task_step(const storage::TaskStep& step) {
    return Json{{"id", step.id}, {"title", step.title}, {"done", step.done}};
}

Json write_task(const storage::Task& t) {
    // Members appended in place: no key lookups, no copies as the object grows.
    Json o = object_with_room(15);
    auto& m = o.get_ref<Json::object_t&>();
    m.emplace_back("id", t.id);
    m.emplace_back("list_id", optional_json(t.list_id));
    m.emplace_back("title", t.title);
    m.emplace_back("notes", t.notes);
    m.emplace_back("estimate_pomodoros", optional_json(t.estimate_pomodoros));
    m.emplace_back("status", t.status);
    m.emplace_back("priority", t.priority);
    m.emplace_back("due_date", optional_json(t.due_date));
    m.emplace_back("done_pomodoros", t.done_pomodoros);
    m.emplace_back("focus_secs", t.focus_secs);
    m.emplace_back("position", t.position);
    m.emplace_back("remind_at", optional_json(t.remind_at));
    m.emplace_back("reminded_at", optional_json(t.reminded_at));
    m.emplace_back("created_at", t.created_at);
    m.emplace_back("steps", steps_json(t.steps));
    return o;
}

namespace {

// Pieces of the open list's text written at a cursor the caller has made room for: the member
// names as fixed copies, the numbers and strings as JsonText writes them.
template <size_t N>
char* put_fixed(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}
char* put_number(char* p, int64_t v) { return write_json_number(p, v); }
char* put_number(char* p, uint64_t v) { return write_json_number(p, v); }
char* put_number(char* p, uint32_t v) { return write_json_number(p, v); }
template <class T>
char* put_optional_number(char* p, const std::optional<T>& v) {
    return v ? put_number(p, *v) : put_fixed(p, "null");
}
char* put_optional_string(char* p, const std::optional<std::string_view>& s) {
    return s ? write_json_string(p, *s) : put_fixed(p, "null");
}
size_t optional_room(const std::optional<std::string_view>& s) { return s ? json_string_room(s->size()) : 4; }

}  // namespace

storage::Result<std::string> write_open_tasks_json(storage::Store& store) {
    // The members in write_task's order, the same bytes dump_json gives for its objects.
    // Room for an answer the size of the last one: a long list is not copied as it grows.
    static std::atomic<size_t> last_size{1 << 16};
    std::string text;
    text.reserve(last_size.load(std::memory_order_relaxed) + (1 << 12));
    text += '[';
    auto read = storage::for_each_open_task(store, [&](const storage::OpenTaskView& t) {
        // Each task is written in one step into room made for its longest form (every byte of
        // its text escaped, every number at its widest): no append, and no check, per member.
        constexpr size_t kFixed = 320, kNumber = kJsonNumberRoom, kStepFixed = 40;
        size_t room = kFixed + 6 * kNumber + json_string_room(t.title.size()) + json_string_room(t.notes.size()) +
                      json_string_room(t.status.size()) + json_string_room(t.priority.size()) +
                      optional_room(t.due_date) + optional_room(t.remind_at) + optional_room(t.reminded_at) +
                      json_string_room(t.created_at.size());
        for (const auto& step : t.steps) room += kStepFixed + kNumber + json_string_room(step.title.size());
        const size_t at = text.size();
        text.resize_and_overwrite(at + room, [&](char* buf, size_t) {
            char* p = buf + at;
            p = at > 1 ? put_fixed(p, ",{\"id\":") : put_fixed(p, "{\"id\":");
            p = put_number(p, t.id);
            p = put_optional_number(put_fixed(p, ",\"list_id\":"), t.list_id);
            p = write_json_string(put_fixed(p, ",\"title\":"), t.title);
            p = write_json_string(put_fixed(p, ",\"notes\":"), t.notes);
            p = put_optional_number(put_fixed(p, ",\"estimate_pomodoros\":"), t.estimate_pomodoros);
            p = t.status == "open" ? put_fixed(p, ",\"status\":\"open\"")
                                   : write_json_string(put_fixed(p, ",\"status\":"), t.status);
            p = write_json_string(put_fixed(p, ",\"priority\":"), t.priority);
            p = put_optional_string(put_fixed(p, ",\"due_date\":"), t.due_date);
            p = put_number(put_fixed(p, ",\"done_pomodoros\":"), t.done_pomodoros);
            p = put_number(put_fixed(p, ",\"focus_secs\":"), t.focus_secs);
            p = put_number(put_fixed(p, ",\"position\":"), t.position);
            p = put_optional_string(put_fixed(p, ",\"remind_at\":"), t.remind_at);
            p = put_optional_string(put_fixed(p, ",\"reminded_at\":"), t.reminded_at);
            p = write_json_string(put_fixed(p, ",\"created_at\":"), t.created_at);
            p = put_fixed(p, ",\"steps\":[");
            for (size_t i = 0; i < t.steps.size(); ++i) {
                p = i ? put_fixed(p, ",{\"id\":") : put_fixed(p, "{\"id\":");
                p = put_number(p, t.steps[i].id);
                p = write_json_string(put_fixed(p, ",\"title\":"), t.steps[i].title);
                p = t.steps[i].done ? put_fixed(p, ",\"done\":true}") : put_fixed(p, ",\"done\":false}");
            }
            p = put_fixed(p, "]}");
            return static_cast<size_t>(p - buf);
        });
    });
    if (!read) return std::unexpected(std::move(read.error()));
    text += ']';
    last_size.store(text.size(), std::memory_order_relaxed);
    return text;
}

Json write_done_task(const storage::DoneTask& t) {
    Json o = Json::object();
    o["id"] = t.id;
    o["list_id"] = optional_json(t.list_id);
    o["title"] = t.title;
    o["notes"] = t.notes;
    o["estimate_pomodoros"] = optional_json(t.estimate_pomodoros);
    o["completed_at"] = t.completed_at;
    o["created_at"] = t.created_at;
    o["priority"] = t.priority;
    o["due_date"] = optional_json(t.due_date);
    o["done_pomodoros"] = t.done_pomodoros;
    o["focus_secs"] = t.focus_secs;
    o["steps"] = steps_json(t.steps);
    return o;
}

void register_task_commands(Dispatcher& d) {
    d.register_body("tasks_list", &tasks_list);
    d.register_body("tasks_list_done", &tasks_list_done);
    d.register_body("tasks_create", &tasks_create);
    d.register_body("tasks_rename", &tasks_rename);
    d.register_body("tasks_delete", &tasks_delete);
    d.register_body("tasks_reorder", &tasks_reorder);
    d.register_body("tasks_complete", &tasks_complete);
    d.register_body("tasks_uncomplete", &tasks_uncomplete);
    d.register_body("tasks_set_list", &tasks_set_list);
    d.register_body("tasks_set_notes", &tasks_set_notes);
    d.register_body("tasks_set_due_date", &tasks_set_due_date);
    d.register_body("tasks_set_estimate", &tasks_set_estimate);
    d.register_body("tasks_set_priority", &tasks_set_priority);
    d.register_body("tasks_set_reminder", &tasks_set_reminder);
    d.register_body("tasks_step_add", &tasks_step_add);
    d.register_body("tasks_step_rename", &tasks_step_rename);
    d.register_body("tasks_step_toggle", &tasks_step_toggle);
    d.register_body("tasks_step_delete", &tasks_step_delete);
    d.register_body("tasks_step_reorder", &tasks_step_reorder);
    d.register_body("lists_list", &lists_list);
    d.register_body("lists_create", &lists_create);
    d.register_body("lists_rename", &lists_rename);
    d.register_body("lists_set_color", &lists_set_color);
    d.register_body("lists_delete", &lists_delete);
}

}  // namespace orvane::app::cmd
