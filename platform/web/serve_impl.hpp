// Inside the serve host: the listener, the HTTP connections and the WebSocket sessions. Every
// handler runs on the host's one loop thread.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>  // asio's awaitable needs std::exchange declared first
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/page_interface.hpp"
#include "platform/web/serve_host.hpp"

namespace orvane::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class SocketSession;

// Beast's text views are Boost's own.
inline std::string_view std_view(beast::string_view v) { return {v.data(), v.size()}; }

// The checks every request passes, as pure functions for tests.
// Host must name this listener: "127.0.0.1:<port>" or "localhost:<port>".
bool serve_host_allowed(std::string_view host, uint16_t port);
// The socket's Origin must be the page's own: "http://" and the request's Host.
bool serve_origin_allowed(std::string_view origin, std::string_view host);
// The value of `key` in the query of `target` ("/ipc?k=abc" -> "abc"), empty when absent.
std::string query_value(std::string_view target, std::string_view key);

struct ServeHost::Impl {
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    uint16_t port = 0;
    const PageSource* pages = nullptr;
    CommandSink* sink = nullptr;
    ServeWindows* windows = nullptr;
    std::atomic<int> exit_code{0};
    std::string interface_js = serve_page_interface();
    std::vector<std::weak_ptr<SocketSession>> sockets;

    std::expected<void, std::string> listen(uint16_t wanted_port);
    void accept();
    void deliver(const Event& event);
    void close_all();
    void add_socket(const std::shared_ptr<SocketSession>& s);
};

// Starts serving one accepted connection.
void start_http_session(ServeHost::Impl& impl, tcp::socket socket);

// Takes over a connection whose upgrade request passed the checks, for the window `label`.
void start_socket_session(ServeHost::Impl& impl, beast::tcp_stream stream, http::request<http::string_body> request,
                          std::string label);

}  // namespace orvane::platform
