// The serve host over real loopback connections: pages with their policy and the interface
// script first, the Host and Origin checks, the window secrets, commands and events over the
// socket, and the page-interface tag's placement.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/page_interface.hpp"
#include "platform/tests/host_doubles.hpp"
#include "platform/web/serve_impl.hpp"

namespace orvane::platform {
namespace {

using testing::EchoSink;
using testing::MapPages;

constexpr std::string_view kPolicy = "default-src 'self'; connect-src 'self' ipc:; script-src 'self'";

struct Served {
    std::ostringstream out;
    std::unique_ptr<ServeHost> host;
    EchoSink sink;
    MapPages pages;
    std::future<int> done;

    Served() {
        auto opened = ServeHost::open(0, out);
        EXPECT_TRUE(opened.has_value());
        host = std::move(*opened);
        pages.page("/index.html", "<!doctype html><html><head><title>t</title></head><body></body></html>",
                   std::string(kPolicy));
        pages.script("/js/app.js", "console.log(1)");
        host->bind(&pages, nullptr);
        for (std::string label : {"main", "mini"}) {
            WindowSettings w;
            w.label = label;
            w.page = label == "main" ? "index.html" : "mini.html";
            EXPECT_TRUE(host->windows().create(w).has_value());
        }
        done = std::async(std::launch::async, [this] { return host->run(sink); });
    }
    ~Served() {
        host->quit(0);
        done.wait();
    }
    std::string secret(std::string_view label) {
        for (const auto& e : host->serve_windows().entries())
            if (e.label == label) return e.secret;
        return {};
    }
    std::string origin() const { return "127.0.0.1:" + std::to_string(host->port()); }
    // Returns once the loop has run what was queued before (twice over, for what that queued).
    void settle() {
        for (int i = 0; i < 2; ++i) {
            std::promise<void> ran;
            host->post([&] { ran.set_value(); });
            ran.get_future().wait();
        }
    }
};

http::response<http::string_body> get(uint16_t port, std::string target, std::string host_header,
                                      http::verb verb = http::verb::get) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    http::request<http::string_body> req(verb, target, 11);
    req.set(http::field::host, host_header);
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
}

struct Socket {
    asio::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    beast::flat_buffer buffer;

    // Throws when the handshake is refused.
    void open(uint16_t port, const std::string& secret, const std::string& origin) {
        beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
            if (!origin.empty()) r.set(http::field::origin, origin);
        }));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/ipc?k=" + secret);
    }
    void send(const std::string& text) { ws.write(asio::buffer(text)); }
    std::string read() {
        buffer.consume(buffer.size());
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
    // The next message, or empty when none comes within `limit` (the socket is of no more use then).
    std::string read_within(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        buffer.consume(buffer.size());
        std::optional<beast::error_code> got;
        ws.async_read(buffer, [&](beast::error_code ec, size_t) { got = ec; });
        ioc.restart();
        ioc.run_for(limit);
        if (!got) {
            beast::get_lowest_layer(ws).cancel();
            ioc.restart();
            ioc.run();
            return {};
        }
        return *got ? std::string() : beast::buffers_to_string(buffer.data());
    }
};

TEST(ServeHost, PagesCarryThePolicyAndTheInterfaceScriptFirst) {
    Served s;
    const std::string host = s.origin();
    auto page = get(s.host->port(), "/index.html?k=" + s.secret("main"), host);
    ASSERT_EQ(page.result(), http::status::ok);
    EXPECT_EQ(std::string(std_view(page["Content-Security-Policy"])),
              "default-src 'self'; connect-src 'self' ws://" + host + " ipc:; script-src 'self'");
    EXPECT_EQ(std::string(std_view(page["Referrer-Policy"])), "no-referrer");
    EXPECT_NE(page.body().find("<head><script src=\"/__orvane__/interface.js\"></script><title>"), std::string::npos);

    auto script = get(s.host->port(), "/__orvane__/interface.js", host);
    ASSERT_EQ(script.result(), http::status::ok);
    EXPECT_NE(script.body().find("__ORVANE__"), std::string::npos);
    auto asset = get(s.host->port(), "/js/app.js", "localhost:" + std::to_string(s.host->port()));
    EXPECT_EQ(asset.result(), http::status::ok);
    EXPECT_TRUE(std_view(asset["Content-Security-Policy"]).empty());

    EXPECT_EQ(get(s.host->port(), "/nothing.html", host).result(), http::status::not_found);
    EXPECT_EQ(get(s.host->port(), "/index.html", host, http::verb::post).result(), http::status::method_not_allowed);
    // A rebound name or another port is never this host.
    EXPECT_EQ(get(s.host->port(), "/index.html", "evil.example:" + std::to_string(s.host->port())).result(),
              http::status::forbidden);
    EXPECT_EQ(get(s.host->port(), "/index.html", "127.0.0.1:1").result(), http::status::forbidden);
    // The printed addresses name every window with its own secret.
    EXPECT_NE(s.out.str().find("main: http://" + host + "/index.html?k=" + s.secret("main")), std::string::npos);
    EXPECT_NE(s.secret("main"), s.secret("mini"));
    EXPECT_EQ(s.secret("main").size(), 64u);
}

TEST(ServeHost, CommandsAndEventsTravelOverTheWindowsSocket) {
    Served s;
    Socket mini;
    mini.open(s.host->port(), s.secret("mini"), "http://" + s.origin());
    mini.send(R"({"id":1,"cmd":"timer_snapshot","args":{"a":[1,2]}})");
    EXPECT_EQ(mini.read(), R"({"id":1,"ok":{"window":"mini","cmd":"timer_snapshot","args":{"a":[1,2]}}})");
    mini.send(R"({"id":2,"cmd":"slow"})");
    EXPECT_EQ(mini.read(), R"({"id":2,"ok":{"window":"mini","cmd":"slow","args":{}}})");
    mini.send(R"({"id":3,"cmd":"fails"})");
    EXPECT_EQ(mini.read(), R"({"id":3,"err":"не вышло: \"кавычки\" и </script>"})");
    mini.send(R"({"id":4,"cmd":42})");
    EXPECT_EQ(mini.read(), R"({"id":4,"err":"bad request: `cmd` must be a text"})");

    mini.send(R"({"id":5,"cmd":"plugin:event|listen","args":{"event":"timer:snapshot"}})");
    EXPECT_EQ(mini.read(), R"({"id":5,"ok":1})");
    s.host->deliver({"other:event", "1", ""});           // not listened to
    s.host->deliver({"timer:snapshot", "{\"x\":1}", "main"});  // another window's
    s.host->deliver({"timer:snapshot", "{\"x\":2}", ""});
    EXPECT_EQ(mini.read(), R"({"event":"timer:snapshot","payload":{"x":2}})");
    s.host->deliver({"timer:snapshot", "", "mini"});
    EXPECT_EQ(mini.read(), R"({"event":"timer:snapshot","payload":null})");

    mini.send(R"({"id":6,"cmd":"plugin:event|unlisten","args":{"event":"timer:snapshot","eventId":1}})");
    EXPECT_EQ(mini.read(), R"({"id":6,"ok":null})");
    s.host->deliver({"timer:snapshot", "{\"x\":3}", ""});
    mini.send(R"({"id":7,"cmd":"plugin:window|start_dragging"})");
    EXPECT_EQ(mini.read(), R"({"id":7,"ok":null})");

    Socket main;
    main.open(s.host->port(), s.secret("main"), "http://" + s.origin());
    main.send(R"({"id":1,"cmd":"plugin:window|start_dragging"})");
    EXPECT_EQ(main.read(), R"({"id":1,"err":"Command plugin:window|start_dragging not allowed by ACL"})");
}

// A window's page connects after the program has started sending to it (a tab opened later, a
// page still loading): what came before it listened reaches it once it does, in order.
TEST(ServeHost, EventsSentBeforeAPageListensReachItWhenItDoes) {
    Served s;
    s.host->deliver({"hello", R"({"n":1})", "mini"});
    s.host->deliver({"hello", R"({"n":2})", ""});
    s.host->deliver({"hello", R"({"n":0})", "main"});  // another window's
    Socket mini;
    mini.open(s.host->port(), s.secret("mini"), "http://" + s.origin());
    mini.send(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"hello"}})");
    EXPECT_EQ(mini.read_within(), R"({"id":1,"ok":1})");
    EXPECT_EQ(mini.read_within(), R"({"event":"hello","payload":{"n":1}})");
    EXPECT_EQ(mini.read_within(), R"({"event":"hello","payload":{"n":2}})");
    // Once listening, events come as they are sent.
    s.host->deliver({"hello", R"({"n":3})", "mini"});
    EXPECT_EQ(mini.read_within(), R"({"event":"hello","payload":{"n":3}})");

    // The other window's page gets its own, and the one sent to every window.
    Socket main;
    main.open(s.host->port(), s.secret("main"), "http://" + s.origin());
    main.send(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"hello"}})");
    EXPECT_EQ(main.read_within(), R"({"id":1,"ok":1})");
    EXPECT_EQ(main.read_within(), R"({"event":"hello","payload":{"n":2}})");
    EXPECT_EQ(main.read_within(), R"({"event":"hello","payload":{"n":0}})");
    s.host->deliver({"hello", R"({"n":4})", ""});
    EXPECT_EQ(main.read_within(), R"({"event":"hello","payload":{"n":4}})");
    EXPECT_EQ(mini.read_within(), R"({"event":"hello","payload":{"n":4}})");
}

// A page reloaded (or its tab closed and opened again) is a new socket: what its window was sent
// while none of its pages had listened reaches the new one when it listens.
TEST(ServeHost, APageLoadedAnewIsHandedWhatCameWhileItsWindowHadNone) {
    Served s;
    {
        Socket first;
        first.open(s.host->port(), s.secret("main"), "http://" + s.origin());
        first.send(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"hello"}})");
        EXPECT_EQ(first.read_within(), R"({"id":1,"ok":1})");
        s.host->deliver({"hello", R"({"n":1})", ""});
        EXPECT_EQ(first.read_within(), R"({"event":"hello","payload":{"n":1}})");
        first.ws.close(websocket::close_code::going_away);
    }
    s.settle();
    s.host->deliver({"hello", R"({"n":2})", "main"});
    s.host->deliver({"hello", R"({"n":3})", ""});
    Socket again;
    again.open(s.host->port(), s.secret("main"), "http://" + s.origin());
    again.send(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"hello"}})");
    EXPECT_EQ(again.read_within(), R"({"id":1,"ok":1})");
    EXPECT_EQ(again.read_within(), R"({"event":"hello","payload":{"n":2}})");
    EXPECT_EQ(again.read_within(), R"({"event":"hello","payload":{"n":3}})");
    // While it is alive, even listening no more, nothing is held for it.
    again.send(R"({"id":2,"cmd":"plugin:event|unlisten","args":{"event":"hello","eventId":1}})");
    EXPECT_EQ(again.read_within(), R"({"id":2,"ok":null})");
    s.host->deliver({"hello", R"({"n":4})", ""});
    again.send(R"({"id":3,"cmd":"plugin:event|listen","args":{"event":"hello"}})");
    EXPECT_EQ(again.read_within(), R"({"id":3,"ok":2})");
    s.host->deliver({"hello", R"({"n":5})", ""});
    EXPECT_EQ(again.read_within(), R"({"event":"hello","payload":{"n":5}})");
}

// The status of a GET, or 0 when the host closed the connection without an answer.
unsigned try_get(uint16_t port, const std::string& target, const std::string& host_header) {
    try {
        return static_cast<unsigned>(get(port, target, host_header).result_int());
    } catch (const boost::system::system_error&) {
        return 0;
    }
}

// Any local program may connect. Idle connections by the hundred keep no page out: one that has
// shown no window's secret makes room for each new connection, and a window's socket stays
// through it all.
TEST(ServeHost, AFloodOfIdleConnectionsKeepsNoPageOut) {
    Served s;
    const uint16_t port = s.host->port();
    Socket main;
    main.open(port, s.secret("main"), "http://" + s.origin());
    asio::io_context ioc;
    std::vector<tcp::socket> flood;
    const std::string half_head = "GET /index.html HTTP/1.1\r\nHost: " + s.origin() + "\r\n";
    for (size_t i = 0; i < kMaxConnections + 72; ++i) {
        flood.emplace_back(ioc);
        flood.back().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        if (i % 2 == 1) asio::write(flood.back(), asio::buffer(half_head));  // a head never finished
    }
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(try_get(port, "/index.html?k=" + s.secret("main"), s.origin()), 200u) << i;
        EXPECT_EQ(try_get(port, "/js/app.js", s.origin()), 200u) << i;
    }
    main.send(R"({"id":1,"cmd":"timer_snapshot"})");
    EXPECT_EQ(main.read_within(), R"({"id":1,"ok":{"window":"main","cmd":"timer_snapshot","args":{}}})");
}

// A local program that reopens each idle connection the moment it is dropped keeps the slots
// churning. A page loads all the same: its address with the secret, then its scripts over one
// kept connection, as a browser fetches them, and over new ones opened a moment before use.
TEST(ServeHost, IdleConnectionsReopenedWhenDroppedKeepNoPageLoadOut) {
    Served s;
    const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), s.host->port());
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        asio::io_context ioc;
        std::vector<std::unique_ptr<tcp::socket>> socks(kMaxConnections + 72);
        std::vector<char> bytes(socks.size());
        std::function<void(size_t)> reopen = [&](size_t i) {
            if (stop) return;
            socks[i] = std::make_unique<tcp::socket>(ioc);
            socks[i]->async_connect(at, [&, i](beast::error_code ec) {
                if (ec) return reopen(i);
                socks[i]->async_read_some(asio::buffer(&bytes[i], 1), [&, i](beast::error_code, size_t) { reopen(i); });
            });
        };
        for (size_t i = 0; i < socks.size(); ++i) reopen(i);
        while (!stop) ioc.run_for(std::chrono::milliseconds(50));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    asio::io_context ioc;
    auto fetch = [&](beast::tcp_stream& stream, const std::string& target) {
        http::request<http::string_body> req(http::verb::get, target, 11);
        req.set(http::field::host, s.origin());
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return res.result_int() == 200;
    };
    int answered = 0;
    try {
        beast::tcp_stream kept(ioc);
        kept.connect(at);
        answered += fetch(kept, "/index.html?k=" + s.secret("main"));
        beast::tcp_stream scripts(ioc);
        scripts.connect(at);
        for (int i = 0; i < 12; ++i) {
            answered += fetch(scripts, "/js/app.js");
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    } catch (const boost::system::system_error&) {
    }
    for (int i = 0; i < 12; ++i) {
        try {
            beast::tcp_stream fresh(ioc);
            fresh.connect(at);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            answered += fetch(fresh, "/js/app.js");
        } catch (const boost::system::system_error&) {
        }
    }
    stop = true;
    flood.join();
    EXPECT_EQ(answered, 25);
}

// A connection that sends no request, or never finishes one, loses its slot after a short time.
TEST(ServeHost, AConnectionWithoutARequestIsClosedSoon) {
    Served s;
    asio::io_context ioc;
    tcp::socket silent(ioc), slow(ioc);
    for (tcp::socket* sock : {&silent, &slow})
        sock->connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), s.host->port()));
    asio::write(slow, asio::buffer(std::string("GET /index.html HTTP/1.1\r\n")));
    char a = 0, b = 0;
    std::optional<beast::error_code> silent_end, slow_end;
    silent.async_read_some(asio::buffer(&a, 1), [&](beast::error_code ec, size_t) { silent_end = ec; });
    slow.async_read_some(asio::buffer(&b, 1), [&](beast::error_code ec, size_t) { slow_end = ec; });
    ioc.run_for(kRequestTime + std::chrono::seconds(10));
    ASSERT_TRUE(silent_end.has_value());
    ASSERT_TRUE(slow_end.has_value());
    EXPECT_EQ(*silent_end, asio::error::eof);
    EXPECT_EQ(*slow_end, asio::error::eof);
}

TEST(ServeHost, AWrongSecretOrAForeignOriginIsRefused) {
    Served s;
    const std::string own = "http://" + s.origin();
    struct Case {
        std::string secret, origin;
    } cases[] = {
        {"", own},
        {std::string(64, '0'), own},
        {s.secret("main") + "0", own},
        {s.secret("main"), "http://evil.example"},
        {s.secret("main"), "null"},
        {s.secret("main"), ""},
        {s.secret("main"), "https://" + s.origin()},
    };
    for (const Case& c : cases) {
        Socket socket;
        EXPECT_THROW(socket.open(s.host->port(), c.secret, c.origin), boost::system::system_error)
            << c.secret << " " << c.origin;
    }
    EXPECT_EQ(s.sink.count(), 0u);
    Socket good;
    EXPECT_NO_THROW(good.open(s.host->port(), s.secret("main"), own));
}

TEST(ServeHost, QuitFromAnotherThreadEndsTheLoopWithItsCode) {
    std::ostringstream out;
    auto host = ServeHost::open(0, out);
    ASSERT_TRUE(host.has_value());
    EchoSink sink;
    std::promise<void> ran;
    (*host)->post([&] { ran.set_value(); });
    std::thread stopper([&] {
        ran.get_future().wait();
        (*host)->quit(7);
    });
    EXPECT_EQ((*host)->run(sink), 7);
    stopper.join();
}

TEST(PageInterface, TheScriptTagGoesFirstIntoTheHead) {
    const std::string tag = "<script src=\"/s.js\"></script>";
    const std::pair<std::string, std::string> cases[] = {
        {"<!doctype html><html><head><meta charset=utf-8></head></html>",
         "<!doctype html><html><head>" + tag + "<meta charset=utf-8></head></html>"},
        {"<HTML><HEAD lang=ru><script>1</script></HEAD>", "<HTML><HEAD lang=ru>" + tag + "<script>1</script></HEAD>"},
        {"<!doctype html><header></header>", "<!doctype html>" + tag + "<header></header>"},
        {"<p>bare</p>", tag + "<p>bare</p>"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(insert_first_script(in, "/s.js"), want) << in;
}

}  // namespace
}  // namespace orvane::platform
