#include "app/shared_focus/shared_focus_replay.hpp"

#include <cstdio>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/service/api.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_client.hpp"
#include "app/shared_focus/shared_focus_protocol.hpp"
#include "app/shared_focus/shared_focus_requests.hpp"
#include "app/shared_focus/shared_focus_send.hpp"

namespace orvane::app {
namespace {

// The status a receipt gives the request, if the document holds one for it.
std::optional<std::string> receipt_status(const Json& document, const std::string& request_id) {
    const Json* receipts = document.is_object() ? focus_member(document, "receipts") : nullptr;
    if (receipts == nullptr || !receipts->is_array()) return std::nullopt;
    for (const Json& r : *receipts) {
        const Json* id = r.is_object() ? focus_member(r, "request_id") : nullptr;
        if (id == nullptr || !id->is_string() || id->get<std::string>() != request_id) continue;
        const Json* status = focus_member(r, "status");
        return status != nullptr && status->is_string() ? status->get<std::string>() : std::string("pending");
    }
    return std::nullopt;
}

std::optional<std::string> current_focus_id(const Json& document) {
    const Json* payload = document.is_object() ? focus_member(document, "payload") : nullptr;
    const Json* id = payload != nullptr && payload->is_object() ? focus_member(*payload, "id") : nullptr;
    if (id == nullptr || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

}  // namespace

std::expected<void, std::string> replay_focus_requests(App& app, const PullContext& context,
                                                       const std::atomic<bool>* cancel) {
    const auto changed = [&] { return session_generation(app) != context.generation; };
    std::vector<FocusRequest> requests;
    {
        auto state = lock_state(*app.state());
        if (changed() || !state->store) return {};
        auto read = read_pending_focus_requests(*state->store);
        if (!read) return std::unexpected(read.error());
        requests = std::move(*read);
    }
    if (!context.state) return {};
    const Json& doc = *context.state;
    const Json* revision = doc.is_object() ? focus_member(doc, "revision") : nullptr;
    const int64_t r = read_focus_integer(revision).value_or(0);
    const std::optional<std::string> focus = current_focus_id(doc);

    for (const FocusRequest& request : requests) {
        if (changed() || (cancel != nullptr && cancel->load())) return {};
        {
            auto shared = lock_shared_focus();
            // The pull took a newer document meanwhile; its context carries on.
            if (shared->generation == context.generation && shared->revision > r) return {};
        }
        std::string status;
        if (auto receipt = receipt_status(doc, request.request_id)) {
            status = std::move(*receipt);
        } else if (focus != request.focus_id) {
            status = "superseded";
        } else if (request.status == "pending") {
            status = "pending";
        } else if (auto body = shared_action_body(request.focus_id, request.request_id, request.action); !body) {
            status = "superseded";
        } else {
            auto reply =
                focus_post(shared_focus_client(app), context.base_url, kFocusActionPath, context.token, *body, cancel);
            // Stopped on the way out: the request stays as it was, for the next start.
            if (cancel != nullptr && cancel->load()) return {};
            status = reply ? reply_status(*reply) : reply.error().code == "offline" ? "uncertain" : "superseded";
        }
        auto state = lock_state(*app.state());
        if (changed() || !state->store) return {};
        if (auto ok = set_focus_request_status(*state->store, request.request_id, status); !ok)
            return std::unexpected(ok.error());
    }
    return {};
}

void focus_request_loop(App& app, std::shared_ptr<PullContextChannel> contexts, const std::atomic<bool>* cancel) {
    uint64_t seen = 0;
    while (auto context = contexts->next(seen)) {
        Auth* auth = app_auth(app);
        if (auth == nullptr || !is_signed_in(*auth) || session_generation(*auth) != context->generation) continue;
        if (auto ok = replay_focus_requests(app, *context, cancel); !ok)
            std::fprintf(stderr, "восстановление команд таймера: %s\n", ok.error().c_str());
        if (session_generation(*auth) == context->generation) (void)shared_action_status(app);
    }
}

}  // namespace orvane::app
