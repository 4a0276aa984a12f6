// The task context panel's read and the session journal's write: a note on any segment with a
// capped history of its earlier versions, and a focus segment's task changed, all in one
// transaction. Database failures answer SQLite's own text.
#include "app/cmd/tasks.hpp"
#include "app/cmd/workflow/workflow.hpp"
#include "app/dispatch/args.hpp"
#include "app/ground/app.hpp"
#include "app/service/sync_signal.hpp"
#include "core/json_checked.hpp"
#include "storage/workspace_repo.hpp"

namespace orvane::app::cmd {

namespace {

constexpr size_t kMaxSessionNote = 100000;
constexpr size_t kHistoryKept = 50;

BodyResult task_context(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool, storage::Store& store) -> BodyResult {
        auto context = storage::load_task_context(store, args.i64("taskId"));
        if (!context) return std::unexpected(context.error().text());
        return std::move(*context);
    });
}

std::expected<Json, std::string> read_history(std::string_view text) {
    auto parsed = core::read_checked_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->value.is_array())
        return std::unexpected("invalid type: " + core::json_kind(parsed->value) + ", expected a sequence");
    return std::move(parsed->value);
}

BodyResult session_journal_save(App& app, const Args& args) {
    const core::UtcTime clock = clock_now(app);
    return with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        const std::string& body = args.text("body");
        if (body.size() > kMaxSessionNote) return std::unexpected(refusal_text(en, "Пояснение слишком длинное"));
        const int64_t id = args.i64("id");
        const std::optional<int64_t> task_id = args.opt_i64("taskId");
        // Dropped unless committed: no note, history or link survives a failed step.
        auto tx = storage::Transaction::begin(store);
        if (!tx) return std::unexpected(tx.error().message);
        auto segment = storage::read_journal_segment(store, id);
        if (!segment) return std::unexpected(segment.error().message);
        if (!*segment) return std::unexpected(std::string("Query returned no rows"));
        if (task_id) {
            if ((*segment)->kind != "focus")
                return std::unexpected(refusal_text(en, "Задачу можно привязать только к фокусу"));
            auto exists = storage::task_exists(store, *task_id);
            if (!exists) return std::unexpected(exists.error().message);
            if (!*exists) return std::unexpected(refusal_text(en, "Задача уже удалена. Выберите другую."));
        }
        auto note = storage::read_session_note(store, id);
        if (!note) return std::unexpected(note.error().message);
        const std::string now = core::format_log_time(clock);
        auto history = read_history(note->history);
        if (!history) return std::unexpected(history.error());
        const bool body_changed = body != note->body;
        const bool link_changed = task_id != (*segment)->task_id;
        if (body_changed || link_changed) {
            Json entry = Json::object();
            entry["at"] = now;
            entry["body"] = note->body;
            entry["task_id"] = optional_json((*segment)->task_id);
            history->push_back(std::move(entry));
            if (history->size() > kHistoryKept)
                history->erase(history->begin(), history->begin() + static_cast<std::ptrdiff_t>(history->size() - kHistoryKept));
        }
        const storage::SessionNote written{body, dump_json(*history)};
        if (auto st = storage::write_session_note(store, id, (*segment)->device_id, written, now); !st)
            return std::unexpected(st.error().message);
        if (link_changed) {
            if (auto st = storage::relink_segment(store, id, task_id, now); !st)
                return std::unexpected(st.error().message);
        }
        if (auto st = tx->commit(); !st) return std::unexpected(st.error().message);
        app.events().emit_all("tasks:touched", Json(nullptr));
        wake_sync();
        return Json(nullptr);
    });
}

}  // namespace

void register_journal_commands(Dispatcher& d) {
    d.register_body("task_context", &task_context);
    d.register_body("session_journal_save", &session_journal_save);
}

}  // namespace orvane::app::cmd
