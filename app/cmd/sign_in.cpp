#include "app/cmd/sign_in.hpp"

#include <sodium.h>

#include <chrono>
#include <stdexcept>

#include "app/account/auth.hpp"
#include "app/dispatch/args.hpp"
#include "app/enforcement/activity.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/api.hpp"
#include "app/sign_in/oauth_sign_in.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/sign_in/sign_in.hpp"
#include "app/sync/sync_round.hpp"
#include "app/sync/sync_switch.hpp"
#include "app/timer/timer.hpp"

namespace orvane::app::cmd {
namespace {

// A request body that carried a password or a code is wiped once sent.
struct SecretBody {
    Json value = Json::object();
    ~SecretBody() {
        for (auto& [key, v] : value.items())
            if (v.is_string()) {
                auto& s = v.get_ref<std::string&>();
                if (!s.empty()) sodium_memzero(s.data(), s.size());
            }
    }
};

// The managed Auth; a host that marks it managed always made it at set-up.
const Auth& client_of(App& app) {
    if (app.auth() == nullptr) throw std::logic_error("the sign-in state is not set up");
    return *app.auth();
}

BodyResult sign_in_with(App& app, bool english, const std::string& base, ApiResult<TokenPair> tokens,
                        bool import_guest) {
    if (!tokens) return std::unexpected(api_error_text(english, tokens.error()));
    auto status = switch_profile_on_sign_in(app, english, base, std::move(*tokens), import_guest);
    if (!status) return std::unexpected(status.error());
    return auth_status_value(*status);
}

}  // namespace

BodyResult auth_status(App& app, const Args& args) {
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    client_of(app);
    Auth& auth = *app.auth();
    AuthStatus status;
    status.api_url = *base;
    {
        auto lock = auth.lock();
        if (const auto& stored = auth.session().stored) {
            status.signed_in = true;
            status.email = stored->email;
        }
    }
    if (!args.flag("fresh")) {
        status.providers = auth.cached_providers(*base);
        return auth_status_value(status);
    }
    ApiCall ask;
    ask.path = "/auth/providers";
    ask.total_limit = std::chrono::seconds(3);
    auto reply = send_api(auth.client(), *base, ask);
    ApiResult<std::vector<std::string>> listed =
        reply ? read_listed(*reply) : ApiResult<std::vector<std::string>>(std::unexpected(reply.error()));
    if (listed) {
        auth.remember_providers(*base, *listed);
        status.providers = std::move(*listed);
    } else {
        status.providers = auth.cached_providers(*base).value_or(std::vector<std::string>{});
    }
    return auth_status_value(status);
}

namespace {

BodyResult auth_register(App& app, const Args& args) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    SecretBody body;
    body.value["email"] = args.text("email");
    body.value["password"] = args.text("password");
    auto reply = post_json(client_of(app).client(), *base, "/auth/register", body.value);
    if (!reply) return std::unexpected(api_error_text(english, reply.error()));
    auto sent = read_code_sent(*reply);
    if (!sent) return std::unexpected(api_error_text(english, sent.error()));
    Json out = Json::object();
    out["email"] = sent->email;
    out["expires_in"] = sent->expires_in;
    return out;
}

BodyResult auth_login(App& app, const Args& args) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    SecretBody body;
    body.value["device"] = machine_name(english);
    body.value["email"] = args.text("email");
    body.value["password"] = args.text("password");
    auto tokens = post_for_tokens(client_of(app).client(), *base, "/auth/login", body.value);
    return sign_in_with(app, english, *base, std::move(tokens), args.flag("importGuest"));
}

BodyResult auth_confirm(App& app, const Args& args) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    SecretBody body;
    body.value["code"] = args.text("code");
    body.value["device"] = machine_name(english);
    body.value["email"] = args.text("email");
    body.value["password"] = args.text("password");
    auto tokens = post_for_tokens(client_of(app).client(), *base, "/auth/confirm", body.value);
    return sign_in_with(app, english, *base, std::move(tokens), args.flag("importGuest"));
}

BodyResult auth_password_request(App& app, const Args& args) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    Json body = Json::object();
    body["email"] = args.text("email");
    auto reply = post_json(client_of(app).client(), *base, "/auth/password/request", body);
    if (!reply) return std::unexpected(api_error_text(english, reply.error()));
    return std::move(*reply);
}

BodyResult auth_password_reset(App& app, const Args& args) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    SecretBody body;
    body.value["code"] = args.text("code");
    // This platform's name for the device of a reset.
    body.value["device"] = "Linux";
    body.value["email"] = args.text("email");
    body.value["password"] = args.text("password");
    auto tokens = post_for_tokens(client_of(app).client(), *base, "/auth/password/reset", body.value);
    return sign_in_with(app, english, *base, std::move(tokens), false);
}

// Both ways out end the same: the stored sign-in dropped, sync off in the account's database,
// then the guest profile opened with the carried settings.
BodyResult sign_out_locally(App& app, bool english, const std::filesystem::path& dir, const std::string& base) {
    clear_session(*app.auth(), dir);
    disable_sync_logged(*app.state());
    StateGuard state = lock_state(*app.state());
    if (auto ok = switch_to_guest(app, *state, dir, base); !ok) return std::unexpected(translate_message(english, ok.error()));
    return Json(nullptr);
}

// The running segment stopped and recorded, and the open activity interval closed, so the last
// round carries them.
std::expected<void, std::string> close_timer_before_sign_out(App& app) {
    const platform::Clock& clock = *app.services().clock;
    StateGuard state = lock_state(*app.state());
    const core::UtcTime now = clock.now_utc();
    const core::Machine copy = state->machine;
    core::TimerEvents batch = core::machine_stop(state->machine, now);
    if (auto ok = commit_timer_events_from_chain(app, *state, std::move(batch), now); !ok) {
        state->machine = copy;
        return std::unexpected(ok.error());
    }
    if (auto error = flush_activity(*state, clock.now_utc())) return std::unexpected(*error);
    return {};
}

BodyResult auth_logout(App& app, const Args&) {
    const bool english = english_ui(app);
    Auth& auth = *app.auth();
    client_of(app);
    const uint64_t start = session_generation(auth);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    const bool held = is_signed_in(auth);
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    // A sign-in made meanwhile stays: this sign-out was for the one before it.
    const auto changed = [&] { return session_generation(auth) != start && is_signed_in(auth); };
    if (held) {
        if (auto ok = close_timer_before_sign_out(app); !ok) return std::unexpected(translate_message(english, ok.error()));
        run_round_within(app, *dir, *base, std::chrono::duration_cast<std::chrono::milliseconds>(kSyncShortRound));
        if (changed()) return std::unexpected(translate_message(english, std::string(kSignInChanged)));
        if (auto stored = read_stored_session(*dir, auth.secrets())) {
            SecretBody body;
            body.value["refresh_token"] = stored->refresh_token;
            sodium_memzero(stored->refresh_token.data(), stored->refresh_token.size());
            (void)post_json(auth.client(), *base, "/auth/logout", body.value);
        }
        if (changed()) return std::unexpected(translate_message(english, std::string(kSignInChanged)));
    }
    return sign_out_locally(app, english, *dir, *base);
}

BodyResult auth_delete_account(App& app, const Args& args) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    client_of(app);
    Auth& auth = *app.auth();
    const uint64_t generation = session_generation(auth);
    auto token = access_token(auth, *dir, *base, *app.services().clock);
    if (!token) {
        end_dead_session(app, token.error(), generation);
        return std::unexpected(api_error_text(english, token.error()));
    }
    SecretBody body;
    body.value["password"] = args.text("password");
    auto reply = delete_json_authed(auth.client(), *base, "/auth/account", *token, body.value);
    sodium_memzero(token->data(), token->size());
    if (reply || reply.error().code == "no_user") return sign_out_locally(app, english, *dir, *base);
    if (reply.error().code == "bad_credentials") return std::unexpected(translate_message(english, "пароль не подходит"));
    return std::unexpected(api_error_text(english, reply.error()));
}

}  // namespace

void register_auth_commands(Dispatcher& d) {
    d.register_body("auth_status", &auth_status);
    d.register_body("auth_register", &auth_register);
    d.register_body("auth_confirm", &auth_confirm);
    d.register_body("auth_login", &auth_login);
    d.register_body("auth_password_request", &auth_password_request);
    d.register_body("auth_password_reset", &auth_password_reset);
    d.register_body("auth_logout", &auth_logout);
    d.register_body("auth_delete_account", &auth_delete_account);
    register_oauth_commands(d);
}

}  // namespace orvane::app::cmd
