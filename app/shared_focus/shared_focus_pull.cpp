#include "app/shared_focus/shared_focus_pull.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "app/account/auth.hpp"
#include "app/diagnostics/diagnostics.hpp"
#include "app/ground/app.hpp"
#include "app/ground/profiles.hpp"
#include "app/phone/phone_away.hpp"
#include "app/service/api.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_client.hpp"
#include "app/shared_focus/shared_focus_install.hpp"
#include "app/shared_focus/shared_focus_protocol.hpp"
#include "app/shared_focus/shared_focus_requests.hpp"
#include "app/timer/machine_profile.hpp"
#include "app/timer/timer.hpp"
#include "core/pomodoro_json.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

FocusPullResult fail(const ApiError& e) { return std::unexpected(e.message); }

// One action of the document carried out on the owner's timer: its result status, or the
// commit's text (the Machine as it was before the action).
std::expected<std::string, std::string> carry_out(App& app, AppState& state, const Json* action, core::UtcTime now) {
    const std::string text = action != nullptr && action->is_string() ? action->get<std::string>() : std::string();
    const FocusActionKind kind =
        action != nullptr && action->is_string() ? recognise_focus_action(text) : FocusActionKind::ignored;
    core::Machine copy = state.machine;
    core::Machine& m = state.machine;
    core::TimerEvents batch;
    std::string status = "applied";
    switch (kind) {
        case FocusActionKind::stop: batch = core::machine_stop(m, now); break;
        case FocusActionKind::skip: batch = core::machine_skip(m, now); break;
        case FocusActionKind::pause: batch = core::machine_pause(m, now); break;
        case FocusActionKind::resume: (void)core::machine_resume(m, now); break;
        case FocusActionKind::finish: batch = core::machine_finish_open_ended(m, now); break;
        case FocusActionKind::task: batch = core::machine_set_task(m, task_action_id(text), now); break;
        case FocusActionKind::profile: {
            auto profile = core::read_timer_profile(std::string_view(text).substr(8));
            if (!profile || !adopt_timer_profile(state, *profile, now)) status = "superseded";
            break;
        }
        case FocusActionKind::ignored: break;
    }
    if (auto ok = commit_timer_events_from_chain(app, state, std::move(batch), now); !ok) {
        state.machine = std::move(copy);
        return std::unexpected(ok.error());
    }
    // An empty batch is not stored by the commit; the owner's Machine is stored after every action.
    persist_machine_or_log(state);
    return status;
}

// The own payload's, or the state payload's, Machine has an open segment without a planned
// length (no `current` counts as such).
bool open_ended_machine(const Json* payload) {
    if (payload == nullptr || !payload->is_object()) return false;
    const Json* machine = focus_member(*payload, "machine");
    if (machine == nullptr) return true;
    const Json* current = focus_member(*machine, "current");
    if (current == nullptr || current->is_null()) return true;
    const Json* planned = focus_member(*current, "planned");
    return planned == nullptr || planned->is_null();
}

}  // namespace

FocusPullResult pull_focus_state(App& app, PullContextChannel* contexts, const std::atomic<bool>* cancel) {
    // Preparation.
    Auth* auth = app.auth();
    if (auth == nullptr || app.state() == nullptr || !is_signed_in(*auth)) return {};
    const uint64_t g = session_generation(*auth);
    auto changed = [&] { return session_generation(*auth) != g; };
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    const std::filesystem::path& data_dir = app.data_dir();
    auto token = access_token(*auth, data_dir, *base, *app.services().clock);
    if (!token) {
        end_dead_session(app, token.error(), g);
        return fail(token.error());
    }
    if (changed()) return {};
    const FocusClient& client = shared_focus_client(app);
    auto got = focus_get(client, *base, kFocusStatePullPath, *token, cancel);
    if (!got) {
        end_dead_session(app, got.error(), g);
        return fail(got.error());
    }
    if (changed()) return {};
    const auto shared_doc = std::make_shared<const Json>(std::move(*got));
    const Json& doc = *shared_doc;
    const FocusStateView view = read_focus_state(doc);
    const int64_t r = view.revision;
    {
        auto shared = lock_shared_focus();
        if (shared->generation == g && shared->revision > r) return {};  // a stale answer
    }
    ack_diagnostic_probes(app, doc, g);
    std::string device_id;
    {
        auto state = lock_state(*app.state());
        auto id = storage::ensure_device_id(*state->store);
        if (!id) return std::unexpected(id.error().text());
        device_id = std::move(*id);
    }
    if (contexts != nullptr) contexts->publish(PullContext{*base, *token, device_id, shared_doc, g});
    std::vector<int64_t> ack;
    std::vector<FocusResult> results;

    // Receipts.
    {
        auto state = lock_state(*app.state());
        if (changed()) return {};
        for (const auto& receipt : view.receipts)
            if (auto ok = set_focus_request_status(*state->store, receipt.request_id, receipt.status); !ok)
                return std::unexpected(ok.error());
    }
    if (auto ok = shared_action_status(app); !ok) return std::unexpected(ok.error());

    // Ownership.
    bool pending = push_pending.exchange(false);
    bool shared_owner = false;
    {
        auto state = lock_state(*app.state());
        shared_owner = state->machine.shared_owner;
    }
    bool was_owner = false;
    {
        auto shared = lock_shared_focus();
        was_owner = shared->owner;
    }
    const bool keep = shared_owner || was_owner;
    const bool named_owner = view.owner_device && *view.owner_device == device_id;
    if (shared_owner && view.owner_device && !named_owner) pending = false;  // taken over elsewhere

    if (named_owner) {
        auto state = lock_state(*app.state());
        if (changed()) return {};
        uint64_t learned_under = 0;
        {
            auto shared = lock_shared_focus();
            learned_under = shared->generation;
        }
        if (learned_under != g && !pending && !state->machine.current)
            if (auto ok = restore_owner_machine(app, *state, doc, device_id); !ok) return std::unexpected(ok.error());
        for (const Json* action : view.actions) {
            const core::UtcTime now = app.services().clock->now_utc();
            const std::string current_id = focus_id_of(device_id, state->machine);
            const Json* focus = focus_member(*action, "focus_id");
            std::string status = "superseded";
            if (focus != nullptr && focus->is_string() && focus->get<std::string>() == current_id) {
                auto done = carry_out(app, *state, focus_member(*action, "action"), now);
                if (!done) return std::unexpected(done.error());
                status = std::move(*done);
            }
            if (auto id = read_focus_integer(focus_member(*action, "id"))) {
                ack.push_back(*id);
                results.push_back({*id, std::move(status)});
            }
        }
    }

    // Choice.
    if (pending || !ack.empty()) {
        std::optional<Json> own;
        {
            auto state = lock_state(*app.state());
            own = build_focus_payload(core::machine_remote_copy(state->machine), device_id, *state);
        }
        const bool foreign = view.payload != nullptr && !named_owner;
        const bool take = foreign;
        const bool conflict = foreign && own && !keep &&
                              (open_ended_machine(own ? &*own : nullptr) || open_ended_machine(view.payload));
        const bool must_publish = !foreign || own.has_value() || keep;
        std::optional<Json> conflict_event;
        bool held = false;
        {
            auto shared = lock_shared_focus();
            if (conflict && !shared->keep_local) {
                held = true;
                const Json* held_payload = shared->held_remote ? focus_member(*shared->held_remote, "payload") : nullptr;
                const Json* held_id = held_payload ? focus_member(*held_payload, "id") : nullptr;
                const Json* new_id = focus_member(*view.payload, "id");
                // Ids compared as JSON: two payloads without one are the same focus.
                const bool same = shared->held_remote && (held_id && new_id ? *held_id == *new_id : held_id == new_id);
                shared->held_remote = doc;
                push_pending.store(true);
                if (!same) conflict_event = *view.payload;
            } else {
                shared->keep_local = false;
                shared->held_remote.reset();
            }
        }
        // Nothing is published while the conflict lasts; the page hears of each new foreign focus once.
        if (conflict_event) app.events().emit_all("timer:conflict", *conflict_event);
        if (held) return {};
        const bool take_over = take && own.has_value();
        if (!must_publish) return {};
        const Json body = build_focus_publication(device_id, r, own, take_over, ack, results);
        auto posted = focus_post(client, *base, kFocusStatePath, *token, body, cancel);
        if (changed()) return {};
        if (!posted) {
            push_pending.store(true);
            end_dead_session(app, posted.error(), g);
            return fail(posted.error());
        }
        {
            auto state = lock_state(*app.state());
            if (changed()) return {};
            state->machine.shared_owner = true;
            persist_machine_or_log(*state);
        }
        const FocusStateView answer = read_focus_state(*posted);
        auto shared = lock_shared_focus();
        shared->generation = g;
        shared->revision = answer.revision;
        shared->owner = true;
        shared->payload_id = answer.payload_id;
        return {};
    }

    if (named_owner) {  // owner bookkeeping: nothing to publish
        auto shared = lock_shared_focus();
        shared->owner = true;
        shared->generation = g;
        shared->payload_id = view.payload_id;
        shared->revision = r;
        return {};
    }

    // Following.
    {
        auto shared = lock_shared_focus();
        if (shared->generation == g && shared->revision == r) return {};  // nothing new
    }
    const Json payload = view.payload != nullptr ? *view.payload : Json(nullptr);
    Json snapshot;
    {
        auto state = lock_state(*app.state());
        if (changed()) return {};
        {
            auto shared = lock_shared_focus();
            if (shared->generation == g && shared->revision > r) return {};
        }
        const core::UtcTime now = app.services().clock->now_utc();
        if (detox_held(*state, now)) return {};
        if (state->machine.current && !state->machine.companion && !keep) return {};
        applying_remote.store(true);
        auto installed = read_owner_machine(app, *state, payload, keep);
        applying_remote.store(false);
        if (!installed) return std::unexpected(installed.error());
        {
            auto shared = lock_shared_focus();
            shared->owner = false;
            shared->generation = g;
            shared->revision = r;
            shared->payload_id = view.payload_id;
        }
        snapshot = timer_snapshot_value(core::build_timer_snapshot(state->machine));
    }
    app.events().emit_all("timer:snapshot", snapshot);
    return {};
}

void focus_state_loop(App& app, PullContextChannel& contexts, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        FocusPullResult r;
        try {
            r = pull_focus_state(app, &contexts, &stop);
        } catch (const std::exception& e) {
            applying_remote.store(false);
            r = std::unexpected(std::string(e.what()));
        }
        if (stop.load()) return;
        if (!r) std::fprintf(stderr, "общий фокус: %s\n", r.error().c_str());
        // Nothing to pull while signed out: a sign-in resets shared focus, which wakes the loop.
        Auth* auth = app.auth();
        const bool signed_in = auth != nullptr && is_signed_in(*auth);
        focus_wake().wait(signed_in ? std::optional(std::chrono::milliseconds(1000)) : std::nullopt, stop);
    }
}

}  // namespace orvane::app
