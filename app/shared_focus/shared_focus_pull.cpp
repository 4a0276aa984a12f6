#include "app/shared_focus/shared_focus_pull.hpp"

#include <cstdio>
#include <memory>
#include <optional>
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

// One pull's session and document, read by its first phase and used by the ones after it.
struct Pull {
    App& app;
    Auth& auth;
    const std::atomic<bool>* cancel;
    uint64_t g;  // the session generation the pull began under
    std::string base;
    std::string token;
    const FocusClient* client = nullptr;
    std::shared_ptr<const Json> shared_doc;
    FocusStateView view;  // points into `shared_doc`
    std::string device_id;
    // The owner's carried-out actions, acknowledged with its next publication.
    std::vector<int64_t> ack;
    std::vector<FocusResult> results;

    Pull(App& a, Auth& signed_in, const std::atomic<bool>* c)
        : app(a), auth(signed_in), cancel(c), g(session_generation(signed_in)) {}
    // A sign-out or another sign-in since the pull began: what it read belongs to no one.
    bool changed() const { return session_generation(auth) != g; }
    const Json& doc() const { return *shared_doc; }
};

// A phase's answer: none lets the pull go on, a value ends it with that result.
using Ending = std::optional<FocusPullResult>;
constexpr std::nullopt_t go_on = std::nullopt;
Ending stop_here() { return FocusPullResult(); }

// Who owns the shared timer, as this pull sees it.
struct Ownership {
    bool pending = false;      // the own timer waits to be pushed
    bool keep = false;         // this device was the owner (stored, or at the last pull)
    bool named_owner = false;  // the document names this device the owner
};

// Preparation: the token, the document, its staleness, the probes, the device id and the
// request replay's context.
Ending read_document(Pull& p, PullContextChannel* contexts) {
    App& app = p.app;
    const uint64_t g = p.g;
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    p.base = std::move(*base);
    const std::filesystem::path& data_dir = app.data_dir();
    auto token = access_token(p.auth, data_dir, p.base, *app.services().clock);
    if (!token) {
        end_dead_session(app, token.error(), g);
        return fail(token.error());
    }
    p.token = std::move(*token);
    if (p.changed()) return stop_here();
    p.client = &shared_focus_client(app);
    auto got = focus_get(*p.client, p.base, kFocusStatePullPath, p.token, p.cancel);
    if (!got) {
        end_dead_session(app, got.error(), g);
        return fail(got.error());
    }
    if (p.changed()) return stop_here();
    p.shared_doc = std::make_shared<const Json>(std::move(*got));
    const Json& doc = p.doc();
    p.view = read_focus_state(doc);
    const int64_t r = p.view.revision;
    {
        auto shared = lock_shared_focus();
        if (shared->generation == g && shared->revision > r) return stop_here();  // a stale answer
    }
    ack_diagnostic_probes(app, doc, g);
    {
        auto state = lock_state(*app.state());
        auto id = storage::ensure_device_id(*state->store);
        if (!id) return std::unexpected(id.error().text());
        p.device_id = std::move(*id);
    }
    if (contexts != nullptr) contexts->publish(PullContext{p.base, p.token, p.device_id, p.shared_doc, g});
    return go_on;
}

// Receipts: this device's focus requests settled by the service.
Ending settle_receipts(Pull& p) {
    {
        auto state = lock_state(*p.app.state());
        if (p.changed()) return stop_here();
        for (const auto& receipt : p.view.receipts)
            if (auto ok = set_focus_request_status(*state->store, receipt.request_id, receipt.status); !ok)
                return std::unexpected(ok.error());
    }
    if (auto ok = shared_action_status(p.app); !ok) return std::unexpected(ok.error());
    return go_on;
}

// Ownership: whether this device owns the shared timer and has it to push.
Ownership read_ownership(const Pull& p) {
    Ownership o;
    o.pending = push_pending.exchange(false);
    bool shared_owner = false;
    {
        auto state = lock_state(*p.app.state());
        shared_owner = state->machine.shared_owner;
    }
    bool was_owner = false;
    {
        auto shared = lock_shared_focus();
        was_owner = shared->owner;
    }
    o.keep = shared_owner || was_owner;
    o.named_owner = p.view.owner_device && *p.view.owner_device == p.device_id;
    if (shared_owner && p.view.owner_device && !o.named_owner) o.pending = false;  // taken over elsewhere
    return o;
}

// The named owner carries out the other devices' actions on its timer, first putting back the
// shared copy when it learned of its ownership under another session and runs nothing.
Ending carry_out_actions(Pull& p, bool pending) {
    App& app = p.app;
    const std::string& device_id = p.device_id;
    auto state = lock_state(*app.state());
    if (p.changed()) return stop_here();
    uint64_t learned_under = 0;
    {
        auto shared = lock_shared_focus();
        learned_under = shared->generation;
    }
    if (learned_under != p.g && !pending && !state->machine.current)
        if (auto ok = restore_owner_machine(app, *state, p.doc(), device_id); !ok) return std::unexpected(ok.error());
    for (const Json* action : p.view.actions) {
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
            p.ack.push_back(*id);
            p.results.push_back({*id, std::move(status)});
        }
    }
    return go_on;
}

// A conflict is held (the foreign document kept, the push asked for again) until the user
// chooses; otherwise a held one is let go. True while it is held; `conflict_event` gets a
// foreign focus the page has not heard of yet.
bool hold_conflict(const Pull& p, bool conflict, std::optional<Json>& conflict_event) {
    const FocusStateView& view = p.view;
    auto shared = lock_shared_focus();
    if (conflict && !shared->keep_local) {
        const Json* held_payload = shared->held_remote ? focus_member(*shared->held_remote, "payload") : nullptr;
        const Json* held_id = held_payload ? focus_member(*held_payload, "id") : nullptr;
        const Json* new_id = focus_member(*view.payload, "id");
        // Ids compared as JSON: two payloads without one are the same focus.
        const bool same = shared->held_remote && (held_id && new_id ? *held_id == *new_id : held_id == new_id);
        shared->held_remote = p.doc();
        push_pending.store(true);
        if (!same) conflict_event = *view.payload;
        return true;
    }
    shared->keep_local = false;
    shared->held_remote.reset();
    return false;
}

// Posts the own timer with the acknowledged actions and records this device as the owner.
FocusPullResult publish_own(Pull& p, const std::optional<Json>& own, bool take_over) {
    App& app = p.app;
    const uint64_t g = p.g;
    const Json body = build_focus_publication(p.device_id, p.view.revision, own, take_over, p.ack, p.results);
    auto posted = focus_post(*p.client, p.base, kFocusStatePath, p.token, body, p.cancel);
    if (p.changed()) return {};
    if (!posted) {
        push_pending.store(true);
        end_dead_session(app, posted.error(), g);
        return fail(posted.error());
    }
    {
        auto state = lock_state(*app.state());
        if (p.changed()) return {};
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

// Choice: with something to publish, the own timer is published, taken over from a foreign
// owner, or held back while two running focuses are in conflict.
FocusPullResult choose_and_publish(Pull& p, const Ownership& o) {
    const FocusStateView& view = p.view;
    std::optional<Json> own;
    {
        auto state = lock_state(*p.app.state());
        own = build_focus_payload(core::machine_remote_copy(state->machine), p.device_id, *state);
    }
    const bool foreign = view.payload != nullptr && !o.named_owner;
    const bool take = foreign;
    const bool conflict = foreign && own && !o.keep &&
                          (open_ended_machine(own ? &*own : nullptr) || open_ended_machine(view.payload));
    const bool must_publish = !foreign || own.has_value() || o.keep;
    std::optional<Json> conflict_event;
    const bool held = hold_conflict(p, conflict, conflict_event);
    // Nothing is published while the conflict lasts; the page hears of each new foreign focus once.
    if (conflict_event) p.app.events().emit_all("timer:conflict", *conflict_event);
    if (held) return {};
    const bool take_over = take && own.has_value();
    if (!must_publish) return {};
    return publish_own(p, own, take_over);
}

// Owner bookkeeping: the owner named with nothing to publish records the document's revision.
FocusPullResult note_owner(const Pull& p) {
    auto shared = lock_shared_focus();
    shared->owner = true;
    shared->generation = p.g;
    shared->payload_id = p.view.payload_id;
    shared->revision = p.view.revision;
    return {};
}

// Following: a new revision of the owner's timer installed in place of the local one, unless
// a detox holds the timer or a running own focus is not to be replaced.
FocusPullResult follow_owner(const Pull& p, bool keep) {
    App& app = p.app;
    const FocusStateView& view = p.view;
    const uint64_t g = p.g;
    const int64_t r = view.revision;
    {
        auto shared = lock_shared_focus();
        if (shared->generation == g && shared->revision == r) return {};  // nothing new
    }
    const Json payload = view.payload != nullptr ? *view.payload : Json(nullptr);
    Json snapshot;
    {
        auto state = lock_state(*app.state());
        if (p.changed()) return {};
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

}  // namespace

FocusPullResult pull_focus_state(App& app, PullContextChannel* contexts, const std::atomic<bool>* cancel) {
    Auth* auth = app.auth();
    if (auth == nullptr || app.state() == nullptr || !is_signed_in(*auth)) return {};
    Pull pull(app, *auth, cancel);
    if (Ending end = read_document(pull, contexts)) return *end;
    if (Ending end = settle_receipts(pull)) return *end;
    const Ownership ownership = read_ownership(pull);
    if (ownership.named_owner)
        if (Ending end = carry_out_actions(pull, ownership.pending)) return *end;
    if (ownership.pending || !pull.ack.empty()) return choose_and_publish(pull, ownership);
    if (ownership.named_owner) return note_owner(pull);
    return follow_owner(pull, ownership.keep);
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
