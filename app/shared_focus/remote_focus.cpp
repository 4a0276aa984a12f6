#include "app/shared_focus/remote_focus.hpp"

#include <cstdio>

#include "app/account/auth.hpp"
#include "app/events/event_payloads.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/service/api.hpp"
#include "app/shared_focus/remote_focus_ready.hpp"
#include "app/shared_focus/remote_focus_script.hpp"
#include "app/shared_focus/remote_focus_tasks.hpp"
#include "app/shared_focus/shared_focus_client.hpp"
#include "app/shared_focus/shared_focus_protocol.hpp"
#include "core/pomodoro_json.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/notifications_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kNoticeKind = "remote_focus";
constexpr std::string_view kNoticeTitle = "Фокус не дошёл до телефона";
constexpr std::string_view kNotSignedInThere = "Откройте «Лурвен» на телефоне и войдите в этот аккаунт";

bool starts_focus(const core::TimerEvents& batch) {
    for (const auto& e : batch)
        if (const auto* s = std::get_if<core::SegmentStarted>(&e); s && s->kind == core::SegmentKind::focus) return true;
    return false;
}

// A positive JSON integer.
bool reached_a_phone(const Json& reply) {
    if (!reply.is_object() || !reply.contains("sent")) return false;
    const Json& sent = reply["sent"];
    if (sent.is_number_unsigned()) return sent.get<uint64_t>() > 0;
    if (sent.is_number_integer()) return sent.get<int64_t>() > 0;
    return false;
}

enum class Outcome { reached, not_ready, failed };

}  // namespace

Json write_remote_focus_session(const RemoteFocusSession& s) {
    const auto opt = [](const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); };
    Json out = object_with_room(7);
    out["account"] = opt(s.account);
    out["ends_at"] = s.ends_at;
    out["id"] = s.id;
    out["machine"] = core::machine_to_value(s.machine);
    out["received_at"] = opt(s.received_at);
    out["script"] = s.script;
    out["started_at"] = s.started_at;
    return out;
}

void start_focus_on_phone(App& app, AppState& state, const core::TimerEvents& batch) {
    if (!state.store) return;
    // A failed read counts as on.
    if (auto v = storage::get_setting(*state.store, "start_mobile_focus"); v && *v && **v == "off") return;
    if (!starts_focus(batch)) return;
    auto copy = core::machine_share_copy(state.machine);
    if (!copy || !copy->current) return;
    const auto end = core::segment_end_time(*copy);
    if (!end) return;  // an open-ended focus stays on the desktop
    Auth* auth = app_auth(app);
    if (auth == nullptr || !is_signed_in(*auth)) return;
    auto device = storage::ensure_device_id(*state.store);
    if (!device) return;
    auto script = build_phone_focus_script(*copy, state.english);
    if (!script) return;
    RemoteFocusSession session;
    session.started_at = epoch_millis(copy->current->started_at);
    session.ends_at = epoch_millis(*end);
    session.id = focus_id_of(*device, *copy);
    session.script = write_focus_script(*script);
    session.machine = std::move(*copy);
    const uint64_t generation = session_generation(*auth);
    app.background_tasks().spawn(
        [&app, session = std::move(session), generation] { send_focus_to_phone(app, session, generation); });
}

void send_focus_to_phone(App& app, const RemoteFocusSession& session, uint64_t generation) {
    Auth* auth = app_auth(app);
    if (auth == nullptr || !is_signed_in(*auth) || session_generation(*auth) != generation) return;
    const auto changed = [&] { return session_generation(*auth) != generation; };
    auto base = api_base_url(app);
    if (!base) return;
    auto dir = data_dir(app, false);
    if (!dir) return;
    const std::atomic<bool>* cancel = app.background_tasks().cancel();

    Outcome outcome = Outcome::reached;
    std::optional<ApiError> error;
    auto token = access_token(*auth, *dir, *base, *app.services().clock);
    if (!token) {
        error = token.error();
    } else if (changed()) {
        return;
    } else if (auto ready = get_readiness(auth->client(), *base, kFocusReadyPath, *token, cancel); !ready) {
        error = ready.error();
    } else if (ready->devices == 0 || !ready->configured || changed()) {
        outcome = Outcome::not_ready;
    } else {
        Json body = Json::object();
        body["payload"] = write_remote_focus_session(session);
        ApiCall call;
        call.method = "POST";
        call.path = std::string(kFocusStartPath);
        call.token = &*token;
        call.body = &body;
        call.cancel = cancel;
        auto reply = send_api(auth->client(), *base, call);
        if (!reply)
            error = reply.error();
        else if (!reached_a_phone(*reply))
            outcome = Outcome::failed;
    }
    // An application going away cancelled the transfer: nothing to tell anyone.
    if (app.background_tasks().cancelled()) return;

    const bool english = english_ui(app);
    std::string message;
    if (error) {
        outcome = Outcome::failed;
        end_dead_session(app, *error, generation);
        std::fprintf(stderr, "фокус на телефоне не отправлен: %s\n", error->message.c_str());
        message = exchange_error_text(english, *error);
    } else if (outcome == Outcome::failed) {
        message = in_language(english, kNotSignedInThere);
    }

    if (changed()) return;
    auto state = lock_state(*app.state());
    if (changed() || !state->store) return;
    if (outcome != Outcome::failed) {
        (void)storage::clear_notifications_of_kind(*state->store, kNoticeKind, app.services().clock->now_utc());
        return;
    }
    Notice n = new_notice_with_body(kNoticeKind, in_language(english, kNoticeTitle), std::move(message));
    n.tone = "warn";
    n.urgent = true;
    state->pending_notices.push_back(std::move(n));
}

bool BackgroundTasks::spawn(std::function<void()> work) {
    std::lock_guard lock(mu_);
    if (cancel_.load()) return false;
    // Finished tasks are joined here, so the list stays as short as the tasks in flight.
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{std::thread([work = std::move(work), finished] {
                              try {
                                  work();
                              } catch (...) {
                                  std::fputs("фоновая задача прервана: внутренняя ошибка\n", stderr);
                              }
                              finished->store(true);
                          }),
                          finished});
    return true;
}

void BackgroundTasks::wait_idle() {
    std::vector<Task> taken;
    {
        std::lock_guard lock(mu_);
        taken.swap(tasks_);
    }
    for (auto& t : taken) t.thread.join();
}

void BackgroundTasks::stop() {
    cancel_.store(true);
    wait_idle();
}

}  // namespace orvane::app
