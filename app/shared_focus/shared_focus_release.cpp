#include "app/shared_focus/shared_focus_release.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/service/api.hpp"
#include "app/shared_focus/remote_focus_tasks.hpp"
#include "app/shared_focus/shared_focus_client.hpp"
#include "app/shared_focus/shared_focus_protocol.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {

std::expected<void, std::string> push_focus_state(App& app, const ReleaseInputs& in, const std::atomic<bool>* cancel) {
    Auth* auth = app_auth(app);
    if (auth == nullptr) return std::unexpected(std::string("no sign-in"));
    auto token = cached_access_token(*auth, app.services().clock->now_utc());
    if (!token) return std::unexpected(token.error().message);
    if (!*token) return std::unexpected(std::string("no live access token"));
    ApiCall get;
    get.method = "GET";
    get.path = std::string(kFocusStatePath);
    get.token = &**token;
    get.cancel = cancel;
    auto state = send_api(auth->client(), in.base, get);
    if (!state) return std::unexpected(state.error().message);
    if (session_generation(*auth) != in.generation) return {};
    const Json* owner = state->is_object() && state->contains("owner_device") ? &(*state)["owner_device"] : nullptr;
    if (owner == nullptr || !owner->is_string() || owner->get<std::string>() != in.device_id) return {};
    const Json release = build_focus_release(in.device_id, *state);
    ApiCall post;
    post.method = "POST";
    post.path = std::string(kFocusStatePath);
    post.token = &**token;
    post.body = &release;
    post.cancel = cancel;
    // The answer is not read: only a failed transfer or an error status counts.
    auto sent = send_api_text(auth->client(), in.base, post);
    if (!sent) return std::unexpected(sent.error().message);
    return {};
}

void push_focus_state_within(App& app, const ReleaseInputs& in, std::chrono::milliseconds limit) {
    struct Done {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    // On a task of its own: a late exchange is cancelled and joined when the application goes.
    const bool started = app.background_tasks().spawn([&app, in, done] {
        (void)push_focus_state(app, in, app.background_tasks().cancel());
        std::lock_guard lock(done->mu);
        done->done = true;
        done->cv.notify_all();
    });
    if (!started) return;
    std::unique_lock lock(done->mu);
    done->cv.wait_for(lock, limit, [&] { return done->done; });
}

void push_focus_state_at_exit(App& app) {
    if (app.state() == nullptr) return;
    ReleaseInputs in;
    {
        auto state = lock_state(*app.state());
        const core::Machine& m = state->machine;
        // The condition under which the exit handling stopped the timer.
        if (!m.shared_owner || (m.current && !m.current->planned)) return;
    }
    Auth* auth = app_auth(app);
    if (!app.auth_managed() || auth == nullptr || !is_signed_in(*auth)) return;
    in.generation = session_generation(*auth);
    auto base = api_base_url(app);
    if (!base || app.data_dir().empty()) return;
    in.base = std::move(*base);
    in.data_dir = app.data_dir();
    {
        auto state = lock_state(*app.state());
        if (!state->store) return;
        auto device = storage::ensure_device_id(*state->store);
        if (!device) return;
        in.device_id = std::move(*device);
    }
    push_focus_state_within(app, in);
}

}  // namespace orvane::app
