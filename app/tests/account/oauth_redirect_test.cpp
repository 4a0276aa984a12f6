// The browser sign-in's loopback receiver on raw sockets: what each request gets back (status,
// the three headers, the body's bytes), whether the wait goes on, and how it ends: a code, a
// provider's error, a cancel, the deadline on a monotonic clock the test moves.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <future>
#include <thread>

#include "app/account/oauth_redirect.hpp"
#include "app/tests/support/oauth_socket.hpp"
#include "platform/fake/fake_monotonic.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::send_raw;
using Result = std::expected<QueryParams, std::string>;

constexpr const char* kState = "St-42_x";

struct Receiver {
    platform::FakeMonotonicClock clock;
    std::atomic<bool> cancel{false};
    uint16_t port = 0;
    int fd = -1;
    std::future<Result> result;

    explicit Receiver(bool english = false) {
        auto listener = bind_redirect_listener(english);
        EXPECT_TRUE(listener.has_value());
        port = listener->port;
        fd = listener->socket.fd();
        result = std::async(std::launch::async, [this, l = std::move(*listener)]() mutable {
            return receive_oauth_redirect(std::move(l), kOauthWaitLimit, kState, cancel, clock);
        });
    }
    ~Receiver() {
        cancel = true;
        if (result.valid()) result.wait();
    }
    bool waiting() { return result.wait_for(100ms) == std::future_status::timeout; }
    Result end() {
        if (result.wait_for(3s) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            cancel = true;
        }
        return result.get();
    }
};

std::string head(const std::string& status, size_t length) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

TEST(AccountOauthReceiver, EachRequestItsAnswerAndWhetherTheWaitGoesOn) {
    const std::string done = oauth_page_html(false, "Готово.");
    const std::string refused = oauth_page_html(false, "Вход не состоялся.");
    const std::string mismatch = oauth_page_html(false, "ответ браузера не сходится с начатым входом");
    std::string headers150;
    for (int i = 0; i < 150; ++i) headers150 += "X-H" + std::to_string(i) + ": v\r\n";
    struct Case {
        std::string name, request;
        std::string status;  // "" : closed without an answer
        std::string body;
        bool ends;
        std::string outcome;  // the code, or the error text, when it ends
    };
    const std::string s = std::string("&state=") + kState;
    const std::vector<Case> cases = {
        {"icon", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", "404 Not Found", "", false, ""},
        {"case", "GET /OAuth?code=c" + s + " HTTP/1.1\r\n\r\n", "404 Not Found", "", false, ""},
        {"trailing slash", "GET /oauth/?code=c" + s + " HTTP/1.1\r\n\r\n", "404 Not Found", "", false, ""},
        {"no target", "GET\r\n\r\n", "404 Not Found", "", false, ""},
        {"closed at once", "", "404 Not Found", "", false, ""},
        {"neither code nor error", "GET /oauth?state=x HTTP/1.1\r\n\r\n", "404 Not Found", "", false, ""},
        {"code without state", "GET /oauth?code=c HTTP/1.1\r\n\r\n", "400 Bad Request", mismatch, false, ""},
        {"wrong state", "GET /oauth?code=c&state=other HTTP/1.1\r\n\r\n", "400 Bad Request", mismatch, false, ""},
        {"error with a wrong state", "GET /oauth?error=x&state=other HTTP/1.1\r\n\r\n", "400 Bad Request", mismatch,
         false, ""},
        {"later state wins", "GET /oauth?code=c" + s + "&state=other HTTP/1.1\r\n\r\n", "400 Bad Request", mismatch,
         false, ""},
        {"not UTF-8", "GET /oauth?code=\xff" + s + " HTTP/1.1\r\n\r\n", "", "", false, ""},
        {"request line too long", "GET /" + std::string(9000, 'a'), "", "", false, ""},
        {"match", "GET /oauth?code=abc" + s + " HTTP/1.1\r\n\r\n", "200 OK", done, true, "abc"},
        {"POST with a body", "POST /oauth?code=p" + s + " HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz", "200 OK", done,
         true, "p"},
        {"plus and percent", "GET /oauth?code=a+b%21%2%zz%" + s + " HTTP/1.1\r\n\r\n", "200 OK", done, true,
         "a b!%2%zz%"},
        {"plus-hex and UTF-8", "GET /oauth?code=%+41%e2%82%ac%FF" + s + " HTTP/1.1\r\n\r\n", "200 OK", done, true,
         "\x04" "1€\xEF\xBF\xBD"},
        {"repeated key", "GET /oauth?code=1&&code=2" + s + "& HTTP/1.1\r\n\r\n", "200 OK", done, true, "2"},
        {"no-break space splits", "GET\xC2\xA0/oauth?code=n" + s + "\r\n\r\n", "200 OK", done, true, "n"},
        {"150 headers", "GET /oauth?code=h" + s + " HTTP/1.1\r\n" + headers150 + "\r\n", "200 OK", done, true, "h"},
        {"denied without state", "GET /oauth?error=access_denied HTTP/1.1\r\n\r\n", "200 OK", refused, true,
         "вход отменён: доступ у провайдера не дан"},
        {"code and error", "GET /oauth?code=c&error=boom" + s + " HTTP/1.1\r\n\r\n", "200 OK", refused, true,
         "провайдер отказал: boom"},
        {"blank description", "GET /oauth?error=server_error&error_description=%20+ HTTP/1.1\r\n\r\n", "200 OK",
         refused, true, "провайдер отказал: server_error"},
        {"description cleaned", "GET /oauth?error=e&error_description=+bad%0A%1Bthing+ HTTP/1.1\r\n\r\n", "200 OK",
         refused, true, "провайдер отказал: badthing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver r;
        const auto answer = send_raw(r.port, c.request);
        EXPECT_TRUE(answer.closed);
        if (c.status.empty()) {
            EXPECT_EQ(answer.bytes, "");
        } else {
            EXPECT_EQ(answer.head(), head(c.status, c.body.size()));
            EXPECT_EQ(answer.body(), c.body);
        }
        if (!c.ends) {
            EXPECT_TRUE(r.waiting());
            // The wait still takes a good redirect after it.
            EXPECT_EQ(send_raw(r.port, "GET /oauth?code=later" + s + " HTTP/1.1\r\n\r\n").status_line(), "HTTP/1.1 200 OK");
            auto got = r.end();
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->at("code"), "later");
            continue;
        }
        auto got = r.end();
        if (c.status == "200 OK" && c.body == done) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(got->at("code"), c.outcome);
            EXPECT_EQ(got->at("state"), kState);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.outcome);
        }
        EXPECT_TRUE(testing::port_refuses(r.port));
    }
}

TEST(AccountOauthReceiver, HeadersAreSkippedOnlyUpToTheirLimits) {
    // A hundred header lines and nothing more: answered without waiting for the rest.
    Receiver r;
    std::string request = std::string("GET /oauth?code=h&state=") + kState + " HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i) request += "X: v\r\n";
    const auto started = std::chrono::steady_clock::now();
    const auto answer = send_raw(r.port, request, false);
    EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_TRUE(r.end().has_value());

    // One header line past 16,384 bytes ends the skipping as well.
    Receiver big;
    const auto long_answer =
        send_raw(big.port, std::string("GET /oauth?code=b&state=") + kState + " HTTP/1.1\r\nX: " + std::string(17000, 'v'),
                 false);
    EXPECT_EQ(long_answer.status_line(), "HTTP/1.1 200 OK");
    ASSERT_TRUE(big.end().has_value());
}

TEST(AccountOauthReceiver, EnglishPages) {
    Receiver r(true);
    const auto answer = send_raw(r.port, std::string("GET /oauth?code=e&state=") + kState + " HTTP/1.1\r\n\r\n");
    EXPECT_NE(answer.body().find("<title>Lurven</title>"), std::string::npos);
    EXPECT_NE(answer.body().find(">Done.</p>"), std::string::npos);
    EXPECT_NE(answer.body().find("Go back to Lurven — you can close this tab."), std::string::npos);
    ASSERT_TRUE(r.end().has_value());
    Receiver denied(true);
    send_raw(denied.port, "GET /oauth?error=x&error_description=nope HTTP/1.1\r\n\r\n");
    EXPECT_EQ(denied.end().error(), "the provider refused: nope");
    Receiver cancelled(true);
    cancelled.cancel = true;
    EXPECT_EQ(cancelled.end().error(), "sign-in cancelled");
}

TEST(AccountOauthReceiver, CancelDeadlineAndTheListenerClosedOnEveryWayOut) {
    Receiver r;
    // Not inherited by a browser the program starts.
    EXPECT_TRUE(::fcntl(r.fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(r.waiting());
    const auto asked = std::chrono::steady_clock::now();
    r.cancel = true;
    EXPECT_EQ(r.end().error(), "вход отменён");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
    EXPECT_TRUE(testing::port_refuses(r.port));

    Receiver late;
    EXPECT_TRUE(late.waiting());  // the deadline is set from the clock as the wait begins
    late.clock.advance(179s);
    EXPECT_TRUE(late.waiting());
    late.clock.advance(1s);
    EXPECT_EQ(late.end().error(), "вход не завершён: браузер так и не вернулся");
    EXPECT_TRUE(testing::port_refuses(late.port));
}

TEST(AccountOauthReceiver, ASilentConnectionIsDroppedAndTheWaitGoesOn) {
    Receiver r;
    const int silent = testing::connect_loopback(r.port);
    ASSERT_GE(silent, 0);
    // Closed without an answer after the 5 s read limit.
    const auto answer = testing::read_answer(silent, 8s);
    ::close(silent);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.bytes, "");
    EXPECT_TRUE(r.waiting());
}

TEST(AccountOauthReceiver, ATricklingConnectionGetsTenSecondsAtMost) {
    Receiver r;
    const int slow = testing::connect_loopback(r.port);
    ASSERT_GE(slow, 0);
    // A byte every 700 ms keeps each read under its 5 s limit; the connection's own limit ends it.
    const auto began = std::chrono::steady_clock::now();
    std::thread trickle([slow] {
        const std::string line = "GET /oauth?code=slow&state=" + std::string(40, 'x');
        for (char c : line) {
            if (::send(slow, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(700ms);
        }
    });
    const auto answer = testing::read_answer(slow, 14s);
    const auto took = std::chrono::steady_clock::now() - began;
    ::shutdown(slow, SHUT_RDWR);
    trickle.join();
    ::close(slow);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.bytes, "");
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 12s);
    EXPECT_TRUE(r.waiting());
}

TEST(AccountOauthReceiver, PercentDecoding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a+b", "a b"},      {"%21", "!"},       {"%2", "%2"},    {"%", "%"},        {"%zz", "%zz"},
        {"%+f", "\x0f"},     {"%+", "% "},       {"%-1", "%-1"},  {"%4a%4A", "JJ"},  {"%ff", "\xEF\xBF\xBD"},
        {"%C3%A9", "é"},     {"%00x", std::string("\0x", 2)},     {"++", "  "},      {"%%41", "%A"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_component(in), out) << in;
}

}  // namespace
}  // namespace orvane::app
