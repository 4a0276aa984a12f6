// The built orvane-app without a display: it falls back to serving the pages, prints the
// address to open, and answers a page's socket with the real permission check and dispatcher.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"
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

TEST(ShellServeE2E, WithoutADisplayTheProgramServesThePagesAndAnswersTheSocket) {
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


// The real program serving on a free port, its windows' addresses read from its output.
struct Served {
    std::filesystem::path home = testing::temp_dir("serve-hostile");
    testing::Child child;
    std::map<std::string, Address> windows;

    explicit Served(const rlimit* files = nullptr) {
        rlimit old{};
        if (files != nullptr) {
            getrlimit(RLIMIT_NOFILE, &old);
            // The soft limit alone: this process must be able to raise it again.
            rlimit soft = old;
            soft.rlim_cur = files->rlim_cur;
            setrlimit(RLIMIT_NOFILE, &soft);
        }
        child = testing::Child::start({ORVANE_APP_BINARY, "--serve", "0"}, {{"XDG_DATA_HOME", home.string()}});
        if (files != nullptr) setrlimit(RLIMIT_NOFILE, &old);
        for (int i = 0; i < 3; ++i)
            if (auto a = parse_address(child.read_line())) windows[a->label] = *a;
    }
    ~Served() {
        kill(child.pid, SIGTERM);
        child.finish();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    uint16_t port() { return windows["main"].port; }
    std::string origin() { return "http://127.0.0.1:" + std::to_string(port()); }
    http::response<http::string_body> get(const std::string& target, int host_headers = 1) {
        asio::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port()));
        http::request<http::string_body> req(http::verb::get, target, 11);
        for (int i = 0; i < host_headers; ++i) req.insert(http::field::host, "127.0.0.1:" + std::to_string(port()));
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return res;
    }
    // Whether an idle connection made now is closed by the host at once.
    bool refuses_new_connection() {
        asio::io_context ioc;
        tcp::socket s(ioc);
        s.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port()));
        return closed_by_host(s, 3000);
    }
    // Whether the host closes `s` within `ms`.
    static bool closed_by_host(tcp::socket& s, int ms) {
        pollfd p{s.native_handle(), POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char c;
        return ::recv(s.native_handle(), &c, 1, 0) <= 0;
    }
};

// Ticks of processor time the process has used.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST(ShellServeHostile, PagesCarryTheirPolicyAndTwoHostHeadersAreRefused) {
    Served s;
    ASSERT_EQ(s.windows.size(), 3u);
    const auto page = s.get("/index.html?k=" + s.windows["main"].secret);
    ASSERT_EQ(page.result(), http::status::ok);
    const std::string csp(platform::std_view(page["Content-Security-Policy"]));
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos) << csp;
    EXPECT_EQ(platform::std_view(page["Cross-Origin-Resource-Policy"]), "same-origin");
    EXPECT_EQ(platform::std_view(page["Referrer-Policy"]), "no-referrer");
    EXPECT_EQ(s.get("/index.html", 2).result(), http::status::bad_request);
    EXPECT_EQ(s.get("/index.html", 0).result(), http::status::forbidden);
}

TEST(ShellServeHostile, MessagesNoPageSendsAreAnsweredAndTheSocketGoesOn) {
    Served s;
    Socket ws;
    ws.open(s.windows["main"], s.origin());
    const std::string not_object = R"({"id":null,"err":"bad request: a line must be one JSON object"})";
    struct Case {
        std::string message;
        std::string answer;
    };
    const Case cases[] = {
        {"[1]", not_object},
        {"7", not_object},
        {"not json", not_object},
        {std::string("{\"id\":1,\"cmd\":\"settings_get_all\"}\0garbage", 41), not_object},
        {R"({"id":2,"cmd":"window_bars","args":)" + std::string(47000, '[') + std::string(47000, ']') + "}",
         R"({"id":null,"err":"bad request: JSON nests deeper than 512 levels"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(ws.call(c.message), Json::parse(c.answer)) << c.message.substr(0, 60);
    EXPECT_EQ(ws.call(R"({"id":3,"cmd":"window_bars","args":{"night":true}})"), Json::parse(R"({"id":3,"ok":null})"));
}

TEST(ShellServeHostile, AClientThatNeverReadsIsClosedAndOthersGoOn) {
    Served s;
    Socket greedy;
    greedy.open(s.windows["main"], s.origin());
    const std::string request = R"({"id":1,"cmd":"settings_get_all"})";
    const size_t answer_size = greedy.call(request).dump().size();
    // Twice the answers the host holds unread: with what the kernel buffers, enough to close it.
    const size_t burst = 2 * platform::kUnreadLimit / answer_size;
    size_t requests = 0;
    beast::error_code ec;
    for (; requests < burst && !ec; ++requests) greedy.ws.write(asio::buffer(request), ec);
    // On a slow machine the requests are all sent before the host has answered many: it closes the
    // socket once the answers pile up, and only a later write can tell.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ec && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int i = 0; i < 256 && !ec; ++i, ++requests) greedy.ws.write(asio::buffer(request), ec);
    }
    ASSERT_TRUE(ec) << "the host never closed the socket of a client that does not read";
    size_t answers = 0;
    for (;;) {
        beast::flat_buffer buffer;
        greedy.ws.read(buffer, ec);
        if (ec) break;
        ++answers;
    }
    EXPECT_LT(answers, requests);

    Socket other;
    other.open(s.windows["main"], s.origin());
    EXPECT_EQ(other.call(R"({"id":2,"cmd":"window_bars","args":{"night":true}})"), Json::parse(R"({"id":2,"ok":null})"));
}

TEST(ShellServeHostile, ConnectionsAndSocketsPerWindowAreBounded) {
    Served s;
    {
        asio::io_context ioc;
        std::vector<tcp::socket> idle;
        for (size_t i = 0; i < platform::kMaxConnections; ++i) {
            idle.emplace_back(ioc);
            idle.back().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), s.port()));
        }
        // Every slot taken by connections that showed no window's secret: a page is still
        // served, in the place of the oldest of them, which the host closes.
        EXPECT_EQ(s.get("/index.html").result(), http::status::ok);
        EXPECT_TRUE(Served::closed_by_host(idle.front(), 3000));
        EXPECT_FALSE(Served::closed_by_host(idle.back(), 0));
    }
    // Once they are gone the host serves again.
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        served = !s.refuses_new_connection();
    }
    EXPECT_TRUE(served);

    std::vector<std::unique_ptr<Socket>> sockets;
    for (size_t i = 0; i <= platform::kMaxSocketsPerWindow; ++i) {
        sockets.push_back(std::make_unique<Socket>());
        sockets.back()->open(s.windows["main"], s.origin());
        // The handshake is done once a call is answered.
        sockets.back()->call(R"({"id":1,"cmd":"window_bars","args":{"night":true}})");
    }
    beast::flat_buffer buffer;
    beast::error_code ec;
    sockets.front()->ws.read(buffer, ec);
    EXPECT_TRUE(ec) << "the oldest socket of the window is closed";
    EXPECT_EQ(sockets.back()->call(R"({"id":2,"cmd":"window_bars","args":{"night":true}})"), Json::parse(R"({"id":2,"ok":null})"));
}

TEST(ShellServeHostile, OutOfDescriptorsTheHostWaitsInsteadOfSpinning) {
    const rlimit few{64, 64};  // the soft limit is what counts
    Served s(&few);
    ASSERT_EQ(s.windows.size(), 3u);
    asio::io_context ioc;
    {
        std::vector<tcp::socket> held;
        for (int i = 0; i < 80; ++i) {
            held.emplace_back(ioc);
            held.back().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), s.port()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // A loop retrying at once would use the whole of both seconds; the quieter one is taken
        // so that a slow start (a busy machine, the sanitizers' work) does not count.
        long quietest = std::numeric_limits<long>::max();
        for (int second = 0; second < 2; ++second) {
            const long before = cpu_ticks(s.child.pid);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            quietest = std::min(quietest, cpu_ticks(s.child.pid) - before);
        }
        EXPECT_LT(quietest, sysconf(_SC_CLK_TCK) / 2);
    }
    // Once they are gone the host takes connections again (within a few seconds, also on a busy
    // machine).
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        try {
            served = s.get("/index.html").result() == http::status::ok;
        } catch (const boost::system::system_error&) {
        }
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served);
}

}  // namespace
}  // namespace orvane::app
