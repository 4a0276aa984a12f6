#include "app/shared_focus/shared_focus_send.hpp"

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/api.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_client.hpp"
#include "app/shared_focus/shared_focus_requests.hpp"
#include "core/time.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kProfilePrefix = "profile:";

std::string changed_text(bool english) { return translate_message(english, std::string(kAccountChanged)); }

}  // namespace

std::string reply_status(const Json& reply) {
    if (reply.is_object())
        if (auto it = reply.find("status"); it != reply.end() && it->is_string()) return it->get<std::string>();
    return "pending";
}

std::expected<Json, std::string> shared_action_body(std::string_view focus_id, std::string_view request_id,
                                                    std::string_view action) {
    Json body = Json::object();
    body["focus_id"] = focus_id;
    body["request_id"] = request_id;
    body["action"] = action;
    if (action.size() >= kProfilePrefix.size() && action.starts_with(kProfilePrefix)) {
        body["action"] = "profile";
        Json profile;
        try {
            profile = Json::parse(action.substr(kProfilePrefix.size()));
        } catch (const Json::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
        body["profile"] = std::move(profile);
    }
    return body;
}

std::expected<bool, std::string> send_focus_action(App& app, std::optional<uint64_t> expected_generation,
                                                   std::string_view action, bool even_when_owner) {
    // 1. The sign-in the caller expects.
    const uint64_t g = session_generation(app);
    if (expected_generation && *expected_generation != g) return std::unexpected(changed_text(english_ui(app)));
    const auto changed = [&] { return session_generation(app) != g; };

    // 2. Shared only while another device owns a focus learned under this sign-in.
    std::string focus_id;
    {
        auto shared = lock_shared_focus();
        if (!(even_when_owner || !shared->owner) || shared->payload_id.empty() || shared->generation != g) return false;
        focus_id = shared->payload_id;
    }

    // 3-4. Where to, and the language of the texts.
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    const bool english = english_ui(app);
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    Auth* auth = app_auth(app);
    if (auth == nullptr) return std::unexpected(api_error_text(english, signed_out_error()));

    // 5-6. The token.
    auto token = access_token(*auth, *dir, *base, *app.services().clock);
    if (!token) {
        end_dead_session(app, token.error(), g);
        return std::unexpected(api_error_text(english, token.error()));
    }
    if (changed()) return std::unexpected(changed_text(english));

    // 7-8. The request written down.
    auto request_id = new_request_id();
    if (!request_id) return std::unexpected(request_id.error());
    {
        auto state = lock_state(*app.state());
        if (changed()) return std::unexpected(changed_text(english));
        if (!state->store) return std::unexpected(internal_error_text(english));
        const std::string submitted_at = core::format_log_time(app.services().clock->now_utc());
        if (auto ok = insert_focus_request(*state->store, *request_id, action, focus_id, submitted_at); !ok)
            return std::unexpected(ok.error());
    }

    // 9-10. The page hears of it; the body.
    if (auto shown = shared_action_status(app); !shown) return std::unexpected(shown.error());
    auto body = shared_action_body(focus_id, *request_id, action);
    if (!body) return std::unexpected(body.error());

    // 11-12. Sent; a sign-in change meanwhile leaves the request "sending" for the replay.
    auto reply = focus_post(shared_focus_client(app), *base, kFocusActionPath, *token, *body);
    if (changed()) return std::unexpected(changed_text(english));

    if (reply) {
        // 13. Settled by the reply; the state loop pulls at once.
        {
            auto state = lock_state(*app.state());
            if (!state->store) return std::unexpected(internal_error_text(english));
            if (auto ok = set_focus_request_status(*state->store, *request_id, reply_status(*reply)); !ok)
                return std::unexpected(ok.error());
        }
        if (auto shown = shared_action_status(app); !shown) return std::unexpected(shown.error());
        focus_wake().fire();
        return true;
    }

    // 14. In doubt when the service was out of reach, else refused.
    {
        auto state = lock_state(*app.state());
        if (!state->store) return std::unexpected(internal_error_text(english));
        const std::string_view status = reply.error().code == "offline" ? "uncertain" : "superseded";
        if (auto ok = set_focus_request_status(*state->store, *request_id, status); !ok)
            return std::unexpected(ok.error());
    }
    (void)shared_action_status(app);
    end_dead_session(app, reply.error(), g);
    return std::unexpected(api_error_text(english, reply.error()));
}

std::expected<bool, std::string> send_profile_action(App& app, std::optional<uint64_t> expected_generation,
                                                     std::string_view action, bool even_when_owner) {
    return send_focus_action(app, expected_generation, action, even_when_owner);
}

}  // namespace orvane::app
