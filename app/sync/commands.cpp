#include "app/sync/commands.hpp"

#include "app/account/auth.hpp"
#include "app/days/counting.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/sync_signal.hpp"
#include "app/sync/sync_round.hpp"
#include "app/sync/sync_status.hpp"
#include "storage/sync_pull.hpp"

namespace orvane::app::cmd {
namespace {

BodyResult sync_status(App& app, const Args&) {
    auto answer = sync_status_answer(app);
    if (!answer) return std::unexpected(translate_message(app.english(), answer.error()));
    return std::move(*answer);
}

// One round at once, behind whatever round runs now; the round keeps the status and the notice.
BodyResult sync_now(App& app, const Args&) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    Auth* auth = app.auth();
    if (auth == nullptr) return std::unexpected(api_error_text(english, signed_out_error()));
    auto report = sync_run(app, *app.state(), *auth, *dir, *base);
    if (!report) return std::unexpected(api_error_text(english, report.error()));
    const Json counts = sync_report_value(*report);
    app.events().emit_all("sync:done", counts);
    return counts;
}

BodyResult sync_wake(App&, const Args&) {
    wake_sync();
    return Json(nullptr);
}

// The rows kept back from earlier pulls, applied again; the statistics they touch rebuilt.
BodyResult sync_retry_rejected(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    if (!state->store) return std::unexpected(translate_message(state->english, "база не открыта"));
    auto outcome = storage::retry_rejected_records(*state->store);
    if (!outcome) return std::unexpected(translate_message(state->english, outcome.error().text()));
    if (auto ok = stats::replay_pending_stats(*state->store, app.services().clock->now_utc()); !ok)
        return std::unexpected(translate_message(state->english, ok.error()));
    return Json(outcome->rejected);
}

}  // namespace

void register_sync_commands(Dispatcher& d) {
    d.register_body("sync_status", &sync_status);
    d.register_body("sync_now", &sync_now);
    d.register_body("sync_wake", &sync_wake);
    d.register_body("sync_retry_rejected", &sync_retry_rejected);
}

}  // namespace orvane::app::cmd
