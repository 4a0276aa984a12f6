// The service client against the loopback fake: the request URL, the reply reader's codes for
// every kind of bad reply, the addresses it will talk to, and the texts the user sees.
#include <gtest/gtest.h>

#include "app/service/api.hpp"
#include "app/tests/support/fake_server.hpp"

namespace orvane::app {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

FakeResponse reply(int status, std::string reason, std::string body) {
    FakeResponse r;
    r.status = status;
    r.reason = std::move(reason);
    r.body = std::move(body);
    return r;
}

TEST(ServiceApiClient, RequestUrlCutsOnlyTrailingSlashesOfTheBase) {
    EXPECT_EQ(request_url("https://a.test", "/auth/refresh"), "https://a.test/auth/refresh");
    EXPECT_EQ(request_url("https://a.test/", "/auth/refresh"), "https://a.test/auth/refresh");
    EXPECT_EQ(request_url("https://a.test///", "/auth/refresh"), "https://a.test/auth/refresh");
    EXPECT_EQ(request_url("https://a.test/v1//", "/x?y=/"), "https://a.test/v1/x?y=/");
    EXPECT_EQ(request_url(" https://a.test ", "/x"), " https://a.test /x");
}

TEST(ServiceApiClient, PlainHttpOnlyToALoopbackHostJudgedFromTheParsedUrl) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.9.8.7/x", true},
        {"http://localhost:1/x", true},
        {"http://LOCALHOST/x", true},
        {"http://[::1]:5/x", true},
        {"http://api.example.com/x", false},
        {"http://127.0.0.1.example.com/x", false},
        {"http://user@evil.test/@127.0.0.1/x", false},
        {"http://127.0.0.1@evil.test/x", false},
        {"ftp://127.0.0.1/x", false},
        {"not a url", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(api_address_allowed(url), allowed) << url;
}

// A reply nested far past any real document (copying or writing it out would overflow the stack)
// and a member given twice are unreadable replies; a legitimately deep document still reads.
TEST(ServiceApiClient, DeepOrDoubledRepliesAreUnreadable) {
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    FakeServer server(false);
    server.route("/deep", reply(200, "OK", nested(100000)));
    server.route("/deep-error", reply(500, "Internal Server Error", nested(100000)));
    server.route("/just-over", reply(200, "OK", nested(129)));
    server.route("/deep-enough", reply(200, "OK", R"({"a":)" + nested(120) + "}"));
    server.route("/twice", reply(200, "OK", R"({"a":1,"a":2})"));
    server.route("/tokens-twice", reply(200, "OK",
                                        R"({"access_token":"a","expires_in":5,"refresh_token":"r",)"
                                        R"("user":{"id":1,"email":"e","id":2}})"));
    HttpClient client;
    const std::string base = server.base_url();
    const Json body = {{"k", "v"}};
    for (const char* path : {"/deep", "/just-over", "/twice"}) {
        auto r = get_json_authed(client, base, path, "t");
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().code, "bad_response") << path;
        EXPECT_TRUE(r.error().message.starts_with("сервер ответил непонятным: ")) << r.error().message;
    }
    auto error_reply = get_json_authed(client, base, "/deep-error", "t");
    ASSERT_FALSE(error_reply);
    EXPECT_EQ(error_reply.error().message, "сервер ответил 500 Internal Server Error");
    auto tokens = post_for_tokens(client, base, "/tokens-twice", body);
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().code, "bad_response");
    auto deep = get_json_authed(client, base, "/deep-enough", "t");
    ASSERT_TRUE(deep) << deep.error().message;
    EXPECT_TRUE((*deep)["a"].is_array());
}

TEST(ServiceApiClient, RepliesBecomeTheirCodes) {
    FakeServer server(false);
    server.route("/empty404", reply(404, "Not Found", ""));
    server.route("/code", reply(400, "Bad Request", R"({"error":"bad_code","message":"нет","extra":1})"));
    server.route("/nomessage", reply(500, "Internal Server Error", R"({"error":"internal"})"));
    server.route("/redirect", [] {
        FakeResponse r = reply(302, "Found", "");
        r.headers = {{"Location", "/ok"}};
        return r;
    }());
    server.route("/teapot", reply(418, "I'm a teapot", "no"));
    server.route("/ok", reply(200, "OK", R"( {"a":1} )"));
    server.route("/empty200", reply(200, "OK", ""));
    server.route("/trailing", reply(200, "OK", "{} x"));
    server.route("/nocontent", reply(204, "No Content", ""));
    server.route("/tokens-no-email", reply(200, "OK",
                                           R"({"access_token":"a","expires_in":5,"refresh_token":"r","user":{"id":1}})"));
    server.route("/tokens-huge", reply(200, "OK",
                                       R"({"access_token":"a","expires_in":9223372036854775807,"refresh_token":"r","user":{"id":1,"email":"e"}})"));
    server.route("/tokens-mistyped", reply(200, "OK",
                                           R"({"access_token":"a","expires_in":"5","refresh_token":"r","user":{"id":1,"email":"e"}})"));
    server.route("/tokens", reply(200, "OK",
                                  R"({"access_token":"a","expires_in":5,"refresh_token":"r","user":{"id":-7,"email":" E@x "}})"));
    FakeResponse reset;
    reset.reset = true;
    server.route("/reset", reset);
    FakeResponse cut = reply(200, "OK", R"({"a":1})");
    cut.length = FakeResponse::Length::custom;
    cut.content_length = "100";
    server.route("/truncated", cut);
    FakeResponse slow = reply(200, "OK", "{}");
    slow.delay = std::chrono::milliseconds(3000);
    server.route("/slow", slow);

    HttpClient client;
    const std::string base = server.base_url() + "/";
    const Json body = {{"k", "v"}};
    auto code_of = [&](const std::string& path) {
        auto r = post_json(client, base, path, body);
        return r ? std::string("ok") : r.error().code;
    };
    auto r404 = post_json(client, base, "/empty404", body);
    ASSERT_FALSE(r404);
    EXPECT_EQ(r404.error().code, "http_err");
    EXPECT_EQ(r404.error().message, "сервер ответил 404 Not Found");
    auto coded = post_json(client, base, "/code", body);
    ASSERT_FALSE(coded);
    EXPECT_EQ(coded.error().code, "bad_code");
    EXPECT_EQ(coded.error().message, "нет");
    EXPECT_EQ(code_of("/nomessage"), "http_err");
    // A redirect is an error reply and is never followed.
    auto redirect = post_json(client, base, "/redirect", body);
    ASSERT_FALSE(redirect);
    EXPECT_EQ(redirect.error().message, "сервер ответил 302 Found");
    EXPECT_EQ(post_json(client, base, "/teapot", body).error().message, "сервер ответил 418 <unknown status code>");
    auto ok = post_json(client, base, "/ok", body);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ((*ok)["a"], 1);
    EXPECT_EQ(code_of("/empty200"), "bad_response");
    EXPECT_EQ(code_of("/trailing"), "bad_response");
    EXPECT_EQ(code_of("/nocontent"), "bad_response");
    EXPECT_TRUE(post_json(client, base, "/trailing", body).error().message.starts_with("сервер ответил непонятным: "));
    EXPECT_EQ(post_for_tokens(client, base, "/tokens-no-email", body).error().code, "bad_response");
    EXPECT_EQ(post_for_tokens(client, base, "/tokens-huge", body).error().code, "bad_response");
    EXPECT_EQ(post_for_tokens(client, base, "/tokens-mistyped", body).error().code, "bad_response");
    auto tokens = post_for_tokens(client, base, "/tokens", body);
    ASSERT_TRUE(tokens) << tokens.error().message;
    EXPECT_EQ(tokens->user.id, -7);
    EXPECT_EQ(tokens->user.email, " E@x ");
    EXPECT_EQ(code_of("/reset"), "offline");
    EXPECT_EQ(code_of("/truncated"), "offline");
    ApiCall slow_call;
    slow_call.path = "/slow";
    slow_call.total_limit = std::chrono::seconds(1);
    auto slow_reply = send_api(client, base, slow_call);
    ASSERT_FALSE(slow_reply);
    EXPECT_EQ(slow_reply.error().code, "offline");
    EXPECT_TRUE(slow_reply.error().message.starts_with("сервер недоступен: "));

    // What went out: the body as JSON, the token as a bearer header, nothing else of ours.
    const std::string token = "secret-token";
    (void)post_json_authed(client, base, "/ok", token, body);
    auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.headers["authorization"], "Bearer secret-token");
    EXPECT_EQ(seen.headers["content-type"], "application/json");
    EXPECT_EQ(seen.body, R"({"k":"v"})");
    (void)delete_json_authed(client, base, "/ok", token, body);
    EXPECT_EQ(server.requests().back().method, "DELETE");
    (void)get_json_authed(client, base, "/ok", token);
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().body, "");
}

TEST(ServiceApiClient, NoServerAndAForeignAddressAreOffline) {
    HttpClient client;
    uint16_t port;
    {
        FakeServer gone(false);
        port = gone.port();
    }
    auto refused = post_json(client, "http://127.0.0.1:" + std::to_string(port), "/x", Json::object());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "offline");
    // Our own words, never the library's.
    EXPECT_EQ(refused.error().message, "сервер недоступен: the connection was refused");
    // Plain http to another host never leaves the program.
    auto foreign = post_json(client, "http://example.invalid", "/x", Json::object());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, "offline");
}

TEST(ServiceApiClient, TlsTrustsTheGivenAnchorOnly) {
    FakeServer server(true);
    server.route("/ok", reply(200, "OK", "{}"));
    EXPECT_TRUE(post_json(HttpClient(server.ca_pem()), server.base_url(), "/ok", Json::object()));
    auto untrusted = post_json(HttpClient(), server.base_url(), "/ok", Json::object());
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().code, "offline");
    EXPECT_EQ(untrusted.error().message, "сервер недоступен: the server's certificate is not trusted");
}

TEST(ServiceApiErrorText, KnownCodesIgnoreTheServerAndOthersAreTranslated) {
    struct Case {
        ApiError error;
        bool english;
        std::string text;
    };
    const Case cases[] = {
        {{"bad_credentials", "whatever"}, false, "почта или пароль не подходят"},
        {{"bad_credentials", "whatever"}, true, "the email or password doesn't match"},
        {{"Bad_credentials", "server words"}, false, "server words"},
        {{"strange_code", "слова сервера"}, true, "слова сервера"},
        {{"strange_code", "a\x01" "b\nc"}, false, "abc"},
        {{"offline", "сервер недоступен: Connection refused"}, true, "server unreachable: Connection refused"},
        // The client's own causes in the interface's language; a cause not its own stays.
        {{"offline", "сервер недоступен: the server's name was not found"}, false, "сервер недоступен: имя сервера не найдено"},
        {{"offline", "сервер недоступен: the server's name was not found"}, true,
         "server unreachable: the server's name was not found"},
        {{"offline", "сервер недоступен: the HTTP client could not start: libcurl.so.4"}, false,
         "сервер недоступен: HTTP-клиент не запустился: libcurl.so.4"},
        {{"offline", "сервер недоступен: the response is larger than 1048576 bytes"}, false,
         "сервер недоступен: ответ больше 1048576 байт"},
        {{"offline", "сервер недоступен: Connection refused"}, false, "сервер недоступен: Connection refused"},
        {{"http_err", "сервер ответил 404 Not Found"}, true, "the server replied 404 Not Found"},
        {{"signed_out", "вход не выполнен"}, true, "not signed in"},
        {{"email_taken", ""}, false, "на эту почту уже заведён аккаунт"},
        {{"session_revoked", ""}, false, "сессия закрыта — войдите заново"},
    };
    for (const Case& c : cases) EXPECT_EQ(api_error_text(c.english, c.error), c.text) << c.error.code;
    EXPECT_EQ(api_error_text(false, {"x", std::string(400, 'a')}).size(), 300u);
    EXPECT_EQ(exchange_error_text(false, {"offline", "сервер недоступен: x"}), "Нет связи с сервером");
    EXPECT_EQ(exchange_error_text(true, {"offline", "сервер недоступен: x"}), "Cannot connect to the server");
    EXPECT_EQ(exchange_error_text(false, {"bad_response", "сервер ответил непонятным: x"}), "сервер ответил непонятным");
    EXPECT_EQ(exchange_error_text(false, {"session_revoked", "x"}), "сессия закрыта — войдите заново");
}

}  // namespace
}  // namespace orvane::app
