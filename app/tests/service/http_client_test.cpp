// The HTTPS client against the loopback fake: trust, redirects, caps and limits.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/service/http_client.hpp"
#include "app/tests/support/fake_server.hpp"

namespace orvane::app {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

HttpRequest request(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
}

TEST(ServiceHttpClient, TrustsOnlyTheAnchorsItWasGiven) {
    FakeServer server;
    FakeResponse hello;
    hello.body = "hello";
    server.route("/a", hello);
    auto ok = HttpClient(server.ca_pem()).get(request(server.base_url() + "/a"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->head.status, 200);
    EXPECT_EQ(ok->head.reason, "OK");
    EXPECT_EQ(ok->body, "hello");
    EXPECT_EQ(ok->head.content_length, "5");
    // The system store does not know the test CA, and another CA does not vouch for it.
    EXPECT_FALSE(HttpClient().get(request(server.base_url() + "/a")));
    FakeServer other;
    EXPECT_FALSE(HttpClient(other.ca_pem()).get(request(server.base_url() + "/a")));
    // Plain HTTP is refused unless the caller allows it.
    FakeServer plain(false);
    plain.route("/a", hello);
    EXPECT_FALSE(HttpClient().get(request(plain.base_url() + "/a")));
    auto http = request(plain.base_url() + "/a");
    http.protocols = {"http"};
    EXPECT_TRUE(HttpClient().get(http));
}

TEST(ServiceHttpClient, NeverFollowsARedirect) {
    FakeServer server;
    FakeResponse moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.headers = {{"Location", server.base_url() + "/b"}};
    server.route("/a", moved);
    auto r = HttpClient(server.ca_pem()).get(request(server.base_url() + "/a"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->head.status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ServiceHttpClient, CapsLimitsAndCancellation) {
    FakeServer server;
    const HttpClient client(server.ca_pem());
    FakeResponse big;
    big.body = std::string(5000, 'x');
    server.route("/big", big);
    auto capped = request(server.base_url() + "/big");
    capped.limits.max_body = 4000;
    // A stated length above the cap is refused before the body; without one, the cap stops it.
    int chunks = 0;
    capped.on_chunk = [&](const HttpHead&, uint64_t) { return ++chunks, true; };
    EXPECT_NE(client.get(capped).error().find("larger than 4000"), std::string::npos);
    EXPECT_EQ(chunks, 0);
    big.length = FakeResponse::Length::absent;
    server.route("/big", big);
    EXPECT_NE(client.get(capped).error().find("larger than 4000"), std::string::npos);

    // A body that stops coming: the low-speed abort ends it.
    FakeResponse stalled;
    stalled.body = std::string(100000, 'y');
    stalled.stall_after = 1000;
    server.route("/stall", stalled);
    auto slow = request(server.base_url() + "/stall");
    slow.limits = HttpLimits{10, 0, 1024, 1, 1 << 20};
    const auto t0 = std::chrono::steady_clock::now();
    auto stall = client.get(slow);
    ASSERT_FALSE(stall);
    EXPECT_EQ(stall.error(), "no reply within the time limit");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));

    // A cancelled transfer ends soon after the flag is set.
    std::atomic<bool> cancel{false};
    slow.limits = HttpLimits{10, 0, 0, 0, 1 << 20};
    slow.cancel = &cancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    auto cancelled = client.get(slow);
    stopper.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "the transfer was cancelled");
}

// The program going: the client's transfers, in flight and later, and those of its copies stop;
// one that outlives the stop is still answered, and another client goes on.
TEST(ServiceHttpClient, StopAllEndsEveryTransferOfTheClientButThoseThatOutliveIt) {
    FakeServer server(false);
    FakeResponse held;
    held.delay = std::chrono::milliseconds(60000);
    server.route("/held", held);
    FakeResponse slow;
    slow.body = "late";
    slow.delay = std::chrono::milliseconds(1000);
    server.route("/slow", slow);
    server.route("/ok", FakeResponse{});
    const HttpClient client;
    const HttpClient copy = client;
    const HttpClient other;
    auto request = [](const std::string& url, bool outlives = false) {
        HttpRequest r;
        r.url = url;
        r.protocols = {"http"};
        r.outlives_stop = outlives;
        return r;
    };
    std::expected<HttpResponse, std::string> in_flight, spared;
    std::thread waiting([&] { in_flight = copy.get(request(server.base_url() + "/held")); });
    std::thread answered([&] { spared = client.get(request(server.base_url() + "/slow", true)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t0 = std::chrono::steady_clock::now();
    client.stop_all();
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    ASSERT_FALSE(in_flight);
    EXPECT_EQ(in_flight.error(), "the transfer was cancelled");
    answered.join();
    ASSERT_TRUE(spared) << spared.error();
    EXPECT_EQ(spared->body, "late");
    EXPECT_FALSE(client.get(request(server.base_url() + "/ok")));
    EXPECT_TRUE(client.get(request(server.base_url() + "/ok", true)));
    EXPECT_TRUE(other.get(request(server.base_url() + "/ok"))) << "another client goes on";
}

TEST(ServiceHttpClient, ServerTextsLoseControlCharactersAndAreCut) {
    EXPECT_EQ(clean_server_text("a\x01" "b\nc\x7f"), "abc");
    EXPECT_EQ(clean_server_text(std::string(400, 'z')).size(), 300u);
    EXPECT_EQ(clean_server_text("\xd0\xb0\xd0\xb1"), "аб");
}

}  // namespace
}  // namespace orvane::app
