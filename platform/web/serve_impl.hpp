// Inside the serve host: the listener, the HTTP connections and the WebSocket sessions. Every
// handler runs on the host's one loop thread.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>  // asio's awaitable needs std::exchange declared first
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/held_events.hpp"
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

// Bounds on what one client can make the host hold. A page opens a socket and a handful of
// HTTP connections; three windows stay far below these.
inline constexpr size_t kMaxConnections = 128;
inline constexpr size_t kMaxSocketsPerWindow = 8;
// Answers and events a socket has not read yet; past this its client is not reading and the
// socket is closed. One answer alone may be larger (a message may carry 4 MiB).
inline constexpr size_t kUnreadLimit = 8 * 1024 * 1024;
// Out of descriptors, accepting again at once only spins: wait this long first.
inline constexpr std::chrono::milliseconds kAcceptBackoff{100};

// Held by a connection for its whole life, HTTP and then WebSocket: counts it as open.
class ConnectionSlot {
public:
    explicit ConnectionSlot(ServeHost::Impl& impl);
    ~ConnectionSlot();
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    ServeHost::Impl& impl_;
};

struct ServeHost::Impl {
    // First, so it outlives the loop: connections still queued there count down as they go.
    size_t open_connections = 0;
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer accept_backoff{ioc};
    uint16_t port = 0;
    const PageSource* pages = nullptr;
    CommandSink* sink = nullptr;
    ServeWindows* windows = nullptr;
    std::atomic<int> exit_code{0};
    std::string interface_js = serve_page_interface();
    std::vector<std::weak_ptr<SocketSession>> sockets;
    // Per window: what was sent while none of its pages alive had listened (a tab opened later,
    // a page reloaded), and the number of the last page (socket) opened.
    std::map<std::string, HeldEvents, std::less<>> held;
    uint64_t last_page = 0;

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
                          std::string label, std::unique_ptr<ConnectionSlot> slot);

}  // namespace orvane::platform
