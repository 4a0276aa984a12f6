// The built orvane-app without a display: it falls back to serving the pages, prints the
// address to open, and answers a page's socket with the real permission check and dispatcher.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/json.hpp"
#include "app/tests/process.hpp"
#include "app/tests/test_app.hpp"
#include "platform/web/serve_impl.hpp"

namespace orvane::app {
namespace {

namespace beast = platform::beast;
namespace websocket = platform::websocket;
namespace http = platform::http;
namespace asio = platform::asio;
using platform::tcp;

struct Address {
    std::string label;
    uint16_t port = 0;
    std::string secret;
};

// "main: http://127.0.0.1:4711/index.html?k=<secret>"
std::optional<Address> parse_address(const std::string& line) {
    const size_t colon = line.find(": http://127.0.0.1:");
    const size_t k = line.find("?k=");
    if (colon == std::string::npos || k == std::string::npos) return std::nullopt;
    Address a;
    a.label = line.substr(0, colon);
    a.port = static_cast<uint16_t>(std::stoi(line.substr(colon + 19)));
    a.secret = line.substr(k + 3);
    return a;
}

struct Socket {
    asio::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    void open(const Address& a, const std::string& origin) {
        beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), a.port));
        ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& r) { r.set(http::field::origin, origin); }));
        ws.handshake("127.0.0.1:" + std::to_string(a.port), "/ipc?k=" + a.secret);
    }
    Json call(const std::string& request) {
        ws.write(asio::buffer(request));
        for (;;) {
            beast::flat_buffer buffer;
            ws.read(buffer);
            Json msg = Json::parse(beast::buffers_to_string(buffer.data()));
            if (!msg.contains("event")) return msg;
        }
    }
};

TEST(ServeE2E, WithoutADisplayTheProgramServesThePagesAndAnswersTheSocket) {
    const auto home = testing::temp_dir("serve-e2e");
    testing::Child child =
        testing::Child::start({ORVANE_APP_BINARY}, {{"XDG_DATA_HOME", home.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    std::map<std::string, Address> windows;
    for (int i = 0; i < 3; ++i) {
        auto a = parse_address(child.read_line());
        ASSERT_TRUE(a.has_value());
        windows[a->label] = *a;
    }
    ASSERT_EQ(windows.size(), 3u);
    const std::string origin = "http://127.0.0.1:" + std::to_string(windows["main"].port);

    Socket mini;
    mini.open(windows["mini"], origin);
    EXPECT_EQ(mini.call(R"({"id":1,"cmd":"window_bars","args":{"night":true}})"), Json::parse(R"({"id":1,"ok":null})"));
    EXPECT_EQ(mini.call(R"({"id":2,"cmd":"rules_add","args":{}})"),
              Json::parse(R"({"id":2,"err":"Command rules_add not allowed by ACL"})"));
    EXPECT_EQ(mini.call(R"({"id":3,"cmd":"mini_fit","args":{"breath":true}})"), Json::parse(R"({"id":3,"ok":null})"));
    const Json settings = mini.call(R"({"id":4,"cmd":"settings_get_all","args":{}})");
    EXPECT_TRUE(settings["ok"].is_object()) << settings.dump();

    Socket main;
    main.open(windows["main"], origin);
    EXPECT_EQ(main.call(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"mini:shown"}})")["ok"], 1);
    EXPECT_EQ(main.call(R"({"id":2,"cmd":"mini_breath","args":{}})"), Json::parse(R"({"id":2,"ok":null})"));

    Socket foreign;
    EXPECT_THROW(foreign.open(windows["main"], "http://evil.example"), boost::system::system_error);
    Socket wrong;
    Address bad = windows["main"];
    bad.secret = windows["main"].secret.substr(1) + "0";
    EXPECT_THROW(wrong.open(bad, origin), boost::system::system_error);

    // A log-out ends the served program through its exit routine, with 0.
    kill(child.pid, SIGTERM);
    const auto done = child.finish();
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_NE(done.err.find("serving the pages instead"), std::string::npos) << done.err;
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace orvane::app
