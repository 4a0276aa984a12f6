#include "app/service/api.hpp"

#include <array>
#include <memory>
#include <utility>

#include "app/ground/app.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/curl_library.hpp"
#include "app/settings/settings_read.hpp"
#include "core/json_checked.hpp"
#include "core/text.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

// The service's codes with their own texts: the server's message is not shown for these.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kKnownCodes{{
    {"no_user", "аккаунт удалён"},
    {"no_token", "нужен токен доступа"},
    {"bad_code", "код не подходит"},
    {"internal", "внутренняя ошибка сервера — попробуйте позже"},
    {"email_taken", "на эту почту уже заведён аккаунт"},
    {"mail_failed", "письмо не отправилось — попробуйте позже"},
    {"token_reused", "токен продления использован повторно — сессия закрыта, войдите заново"},
    {"oauth_failed", "провайдер не подтвердил вход"},
    {"code_expired", "код устарел — запросите новый"},
    {"unknown_token", "токен продления не найден"},
    {"access_expired", "токен доступа истёк — продлите его"},
    {"bad_credentials", "почта или пароль не подходят"},
    {"refresh_expired", "срок сессии истёк — войдите заново"},
    {"session_revoked", "сессия закрыта — войдите заново"},
    {"email_unverified",
     "аккаунт с этой почтой уже есть, а провайдер не подтвердил, что почта ваша, — войдите паролем"},
    {"too_many_attempts", "слишком много попыток входа — попробуйте позже"},
    {"password_mismatch", "пароль не совпадает с указанным при регистрации"},
    {"too_many_feedback", "слишком много отзывов подряд — попробуйте позже"},
    {"payload_too_large", "запрос слишком большой"},
    {"mail_not_configured", "регистрация недоступна: на сервере не настроена почта"},
    {"unsupported_media_type", "тело запроса должно быть JSON (Content-Type: application/json)"},
    {"provider_not_configured", "вход через этого провайдера не настроен на сервере"},
}};

std::optional<std::string_view> known_code_text(std::string_view code) {
    for (const auto& [c, text] : kKnownCodes)
        if (c == code) return text;
    return std::nullopt;
}

std::string english_or_russian(bool english, std::string_view russian) {
    if (english)
        if (auto en = lookup_english_message(russian)) return std::string(*en);
    return std::string(russian);
}

// Nesting past this is refused: the deepest reply the service sends (a conflict's payloads) is
// a few levels, and copying or writing out a value recurses once per level.
constexpr size_t kMaxReplyDepth = 128;

// One JSON value, white space around it allowed, nothing after it, no member given twice.
std::expected<Json, std::string> parse_one_value(const std::string& body) {
    if (auto plain = core::read_plain_json(body, kMaxReplyDepth)) return std::move(*plain);
    // Read again with the places, for the reason.
    auto doc = core::read_checked_json(body, kMaxReplyDepth);
    if (!doc) return std::unexpected(std::move(doc.error()));
    return std::move(doc->value);
}

const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> text_member(const Json& object, std::string_view name) {
    const Json* m = member(object, name);
    if (m == nullptr) return std::unexpected("missing field `" + std::string(name) + "`");
    if (!m->is_string()) return std::unexpected("invalid type of `" + std::string(name) + "`: expected a string");
    return m->get<std::string>();
}

std::expected<int64_t, std::string> i64_member(const Json& object, std::string_view name) {
    const Json* m = member(object, name);
    if (m == nullptr) return std::unexpected("missing field `" + std::string(name) + "`");
    if (m->is_number_unsigned() && m->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        return std::unexpected("invalid value of `" + std::string(name) + "`: out of range for i64");
    if (!m->is_number_integer()) return std::unexpected("invalid type of `" + std::string(name) + "`: expected i64");
    return m->get<int64_t>();
}

// An expiry past what the clock can hold is an unreadable reply, not a token for ever.
constexpr int64_t kMaxExpiresIn = int64_t{1} << 40;

ApiCall make_call(std::string method, std::string_view path, const std::string* token, const Json* body) {
    ApiCall c;
    c.method = std::move(method);
    c.path = std::string(path);
    c.token = token;
    c.body = body;
    return c;
}

}  // namespace

HttpLimits api_limits() {
    HttpLimits l;
    l.connect_secs = 10;
    l.total_secs = 30;
    l.low_speed_bytes = 1;
    l.low_speed_secs = 30;
    l.max_body = 64u << 20;
    return l;
}

std::string request_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(path);
}

bool api_address_allowed(std::string_view url) {
    auto loaded = curl_library();
    if (!loaded) return false;
    const CurlLibrary& lib = **loaded;
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(lib.url(), lib.url_cleanup);
    if (!u) return false;
    const std::string text(url);
    if (lib.url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    if (lib.url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    const std::string s = scheme;
    lib.free(scheme);
    if (s == "https") return true;
    if (s != "http") return false;
    if (lib.url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
    std::string h = host;
    lib.free(host);
    for (char& c : h) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (h == "localhost" || h == "[::1]") return true;
    // 127.0.0.0/8, as the parser normalised it to dotted decimal.
    if (!h.starts_with("127.")) return false;
    int dots = 0;
    for (char c : h) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

std::string_view status_reason(long status) {
    switch (status) {
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        default: return "<unknown status code>";
    }
}

ApiError offline_error(std::string_view cause) { return {"offline", "сервер недоступен: " + std::string(cause)}; }
ApiError bad_response_error(std::string_view cause) {
    return {"bad_response", "сервер ответил непонятным: " + std::string(cause)};
}

ApiResult<std::string> send_api_text(const HttpClient& client, std::string_view base, const ApiCall& call) {
    HttpRequest r;
    r.url = request_url(base, call.path);
    // Said as it is, not as an address refused below.
    if (auto loaded = curl_library(); !loaded) return std::unexpected(offline_error(loaded.error()));
    if (!api_address_allowed(r.url)) return std::unexpected(offline_error(https_only_text()));
    r.method = call.method;
    r.limits = call.limits ? *call.limits : api_limits();
    if (call.total_limit) r.limits.total_secs = static_cast<long>(call.total_limit->count());
    r.protocols = {"https", "http"};
    r.cancel = call.cancel;
    r.outlives_stop = call.outlives_stop;
    r.headers.push_back("Expect:");
    if (call.token != nullptr) r.headers.push_back("Authorization: Bearer " + *call.token);
    if (call.body != nullptr) {
        r.headers.push_back("Content-Type: application/json");
        r.body = dump_json(*call.body);
    }
    auto reply = client.send(r);
    if (!reply) return std::unexpected(offline_error(reply.error()));
    const long status = reply->head.status;
    if (status < 200 || status > 299) {
        auto value = parse_one_value(reply->body);
        if (value) {
            auto code = text_member(*value, "error");
            auto message = text_member(*value, "message");
            if (code && message) return std::unexpected(ApiError{std::move(*code), std::move(*message)});
        }
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03ld", status);
        return std::unexpected(ApiError{"http_err", "сервер ответил " + std::string(digits) + " " +
                                                        std::string(status_reason(status))});
    }
    return std::move(reply->body);
}

ApiResult<Json> send_api(const HttpClient& client, std::string_view base, const ApiCall& call) {
    auto body = send_api_text(client, base, call);
    if (!body) return std::unexpected(body.error());
    auto value = parse_one_value(*body);
    if (!value) return std::unexpected(bad_response_error(value.error()));
    return std::move(*value);
}

ApiResult<TokenPair> read_token_pair(const Json& value) {
    TokenPair t;
    auto access = text_member(value, "access_token");
    if (!access) return std::unexpected(bad_response_error(access.error()));
    auto expires = i64_member(value, "expires_in");
    if (!expires) return std::unexpected(bad_response_error(expires.error()));
    if (*expires > kMaxExpiresIn || *expires < -kMaxExpiresIn)
        return std::unexpected(bad_response_error("invalid value of `expires_in`: past the clock's range"));
    auto refresh = text_member(value, "refresh_token");
    if (!refresh) return std::unexpected(bad_response_error(refresh.error()));
    const Json* user = member(value, "user");
    if (user == nullptr) return std::unexpected(bad_response_error("missing field `user`"));
    auto id = i64_member(*user, "id");
    if (!id) return std::unexpected(bad_response_error(id.error()));
    auto email = text_member(*user, "email");
    if (!email) return std::unexpected(bad_response_error(email.error()));
    t.access_token = std::move(*access);
    t.expires_in = *expires;
    t.refresh_token = std::move(*refresh);
    t.user = {*id, std::move(*email)};
    return t;
}

ApiResult<CodeSent> read_code_sent(const Json& value) {
    auto email = text_member(value, "email");
    if (!email) return std::unexpected(bad_response_error(email.error()));
    auto expires = i64_member(value, "expires_in");
    if (!expires) return std::unexpected(bad_response_error(expires.error()));
    return CodeSent{std::move(*email), *expires};
}

ApiResult<std::vector<std::string>> read_listed(const Json& value) {
    const Json* list = member(value, "providers");
    if (list == nullptr) return std::unexpected(bad_response_error("missing field `providers`"));
    if (!list->is_array()) return std::unexpected(bad_response_error("invalid type of `providers`: expected a sequence"));
    std::vector<std::string> out;
    for (const Json& p : *list) {
        if (!p.is_string()) return std::unexpected(bad_response_error("invalid type of a provider: expected a string"));
        out.push_back(p.get<std::string>());
    }
    return out;
}

ApiResult<TokenPair> post_for_tokens(const HttpClient& client, std::string_view base, std::string_view path,
                                     const Json& body) {
    auto value = send_api(client, base, make_call("POST", path, nullptr, &body));
    if (!value) return std::unexpected(value.error());
    return read_token_pair(*value);
}

ApiResult<Json> post_json(const HttpClient& client, std::string_view base, std::string_view path, const Json& body) {
    return send_api(client, base, make_call("POST", path, nullptr, &body));
}

ApiResult<Json> post_json_authed(const HttpClient& client, std::string_view base, std::string_view path,
                                 const std::string& token, const Json& body) {
    return send_api(client, base, make_call("POST", path, &token, &body));
}

ApiResult<Json> get_json_authed(const HttpClient& client, std::string_view base, std::string_view path,
                                const std::string& token) {
    return send_api(client, base, make_call("GET", path, &token, nullptr));
}

ApiResult<Json> delete_json_authed(const HttpClient& client, std::string_view base, std::string_view path,
                                   const std::string& token, const Json& body) {
    return send_api(client, base, make_call("DELETE", path, &token, &body));
}

std::expected<std::string, std::string> api_base_url(App& app) {
    auto state = lock_state(*app.state());
    auto settings = load_all_settings(*state->store);
    if (!settings) return std::unexpected(translate_message(state->english, settings.error()));
    auto it = settings->find("api_url");
    if (it != settings->end() && !core::trim_white_space(it->second).empty()) return it->second;
    return std::string(default_api_url());
}

bool english_ui(App& app) { return lock_state(*app.state())->english; }

std::string api_error_text(bool english, const ApiError& error) {
    if (auto known = known_code_text(error.code)) return english_or_russian(english, *known);
    const bool client_code = error.code == "offline" || error.code == "http_err" || error.code == "bad_response" ||
                             error.code == "signed_out" || error.code == "local";
    // A server's own text reaches the user cleaned; the client's texts are ours.
    if (!client_code) return translate_message(english, clean_server_text(error.message));
    return translate_message(english, transfer_failures_in(english, error.message));
}

std::string exchange_error_text(bool english, const ApiError& error) {
    if (error.code == "bad_response") return english_or_russian(english, "сервер ответил непонятным");
    if (error.code == "offline") return english_or_russian(english, "Нет связи с сервером");
    return api_error_text(english, error);
}

}  // namespace orvane::app
