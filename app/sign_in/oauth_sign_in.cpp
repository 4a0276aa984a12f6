#include "app/sign_in/oauth_sign_in.hpp"

#include <sodium.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "app/account/auth.hpp"
#include "app/account/oauth_redirect.hpp"
#include "app/dispatch/dispatch_later.hpp"
#include "app/ground/app.hpp"
#include "app/ground/open_link.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/api.hpp"
#include "app/sign_in/sign_in.hpp"
#include "core/i18n.hpp"

namespace orvane::app {
namespace {

struct Started {
    std::string authorize_url;
    std::string state;
};

// The start reply: two texts, other members ignored; an empty state could match any redirect.
ApiResult<Started> read_started(const Json& value) {
    if (!value.is_object()) return std::unexpected(bad_response_error("the start reply is not an object"));
    const auto url = value.find("authorize_url");
    const auto state = value.find("state");
    if (url == value.end() || !url->is_string() || state == value.end() || !state->is_string())
        return std::unexpected(bad_response_error("the start reply lacks authorize_url or state"));
    if (state->get_ref<const std::string&>().empty())
        return std::unexpected(bad_response_error("the start reply has an empty state"));
    return Started{url->get<std::string>(), state->get<std::string>()};
}

// What the waiter needs once the browser was opened; the listener and the call move in here.
struct Waiting {
    App& app;
    bool english;
    std::string base;
    std::string provider;
    std::string binding;
    Started started;
    bool import_guest;
    RedirectListener listener;
    Responder responder;
};

void finish_sign_in(Waiting& w) {
    std::expected<QueryParams, std::string> received = std::unexpected(std::string());
    try {
        received = oauth_receiver_task(std::move(w.listener), w.started.state, oauth_cancel_flag(),
                                       platform::monotonic_clock());
    } catch (...) {
        return w.responder.reject(translate_message(w.english, "ожидание ответа браузера не завершилось"));
    }
    if (!received) return w.responder.reject(received.error());
    const auto code = received->find("code");
    if (code == received->end()) return w.responder.reject(translate_message(w.english, "провайдер не вернул код"));
    const auto state = received->find("state");
    if (state == received->end() || state->second != w.started.state)
        return w.responder.reject(translate_message(w.english, "ответ браузера не сходится с начатым входом"));
    Json body = Json::object();
    body["binding"] = w.binding;
    body["code"] = code->second;
    body["device"] = machine_name(w.english);
    body["provider"] = w.provider;
    body["state"] = w.started.state;
    auto tokens = post_for_tokens(w.app.auth()->client(), w.base, "/auth/oauth/finish", body);
    if (auto& c = body["code"].get_ref<std::string&>(); !c.empty()) sodium_memzero(c.data(), c.size());
    if (!tokens) return w.responder.reject(api_error_text(w.english, tokens.error()));
    auto status = switch_profile_on_sign_in(w.app, w.english, w.base, std::move(*tokens), w.import_guest);
    if (!status) return w.responder.reject(status.error());
    w.responder.resolve(auth_status_value(*status));
}

}  // namespace

std::atomic<bool>& oauth_cancel_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::string base64url_unpadded(const uint8_t* bytes, size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::expected<std::string, std::string> make_oauth_binding() {
    std::array<uint8_t, 32> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        got += static_cast<size_t>(n);
    }
    std::string out = base64url_unpadded(bytes.data(), bytes.size());
    sodium_memzero(bytes.data(), bytes.size());
    return out;
}

namespace {

// Every step up to the opened browser. A failure comes back as its text once the listener is
// closed, so the page never hears of a failure while the port still takes connections.
std::expected<std::shared_ptr<Waiting>, std::string> open_sign_in(App& app, const Args& args, Responder& responder) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    if (app.auth() == nullptr) throw std::logic_error("the sign-in state is not set up");
    auto listener = bind_redirect_listener(english);
    if (!listener)
        return std::unexpected(translate_message(english, "не удалось открыть порт для ответа") + ": " + listener.error());
    const std::string redirect = "http://127.0.0.1:" + std::to_string(listener->port) + "/oauth";
    auto binding = make_oauth_binding();
    if (!binding)
        return std::unexpected(translate_message(english, "не удалось получить случайные байты") + ": " + binding.error());
    const std::string provider = args.text("provider");
    Json body = Json::object();
    body["binding"] = *binding;
    body["provider"] = provider;
    body["redirect_uri"] = redirect;
    auto reply = post_json(app.auth()->client(), *base, "/auth/oauth/start", body);
    ApiResult<Started> started = reply ? read_started(*reply) : ApiResult<Started>(std::unexpected(reply.error()));
    if (!started) return std::unexpected(api_error_text(english, started.error()));
    // Only here: a cancel made while the start was in flight is forgotten.
    oauth_cancel_flag().store(false);
    auto url = ensure_web_url(english, started->authorize_url);
    if (!url) return std::unexpected(url.error());
    // Plain http only to this machine: the provider's page asks for the user's credentials.
    if (!api_address_allowed(*url))
        return std::unexpected(core::fill_placeholders(
            translate_message(english, "{key}: адрес должен начинаться с https://"), {{"key", "authorize_url"}}));
    if (auto opened = open_in_browser(app.services().opener, english, *url); !opened)
        return std::unexpected(opened.error());
    return std::make_shared<Waiting>(Waiting{app, english, *base, provider, std::move(*binding), std::move(*started),
                                             args.flag("importGuest"), std::move(*listener), std::move(responder)});
}

}  // namespace

void auth_oauth_login(App& app, const Args& args, Responder responder) {
    auto opened = open_sign_in(app, args, responder);
    if (!opened) return responder.reject(opened.error());
    std::shared_ptr<Waiting> waiting = std::move(*opened);
    start_waiter(
        app.dispatcher(),
        [waiting] {
            try {
                finish_sign_in(*waiting);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "вход через провайдера прерван исключением: %s\n", e.what());
                waiting->responder.reject_internal();
            }
        },
        // The program is ending: the wait stops as a cancel would stop it.
        [] { oauth_cancel_flag().store(true); });
}

void register_oauth_commands(Dispatcher& d) {
    register_later_body(d, "auth_oauth_login", &auth_oauth_login);
    d.register_body("auth_oauth_cancel", [](App&, const Args&) -> BodyResult {
        oauth_cancel_flag().store(true);
        return Json(nullptr);
    });
}

}  // namespace orvane::app
