// Inside the serve host: the listener, the HTTP connections and the WebSocket sessions. Every
// handler runs on the host's one loop thread.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <list>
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
// HTTP connections; three windows stay far below these. Any local program may connect, so a
// connection gets a short time for each request, and when every slot is taken one that has not
// shown a window's secret goes to make room: first one that never sent a request, then one that
// did. A new connection may not be dropped before it had kFirstRequestGrace to send its first
// request; while no slot can be freed the listener waits, and connections queue in order.
inline constexpr size_t kMaxConnections = 128;
inline constexpr std::chrono::milliseconds kFirstRequestGrace{250};
inline constexpr std::chrono::seconds kRequestTime{5};
inline constexpr std::chrono::seconds kWriteTime{30};
inline constexpr size_t kMaxSocketsPerWindow = 8;
// Answers and events a socket has not read yet; past this its client is not reading and the
// socket is closed. One answer alone may be larger (a message may carry 4 MiB).
inline constexpr size_t kUnreadLimit = 8 * 1024 * 1024;
// Out of descriptors, accepting again at once only spins: wait this long first.
inline constexpr std::chrono::milliseconds kAcceptBackoff{100};

// What the host knows of one open connection, for the choice of one to drop.
struct ConnectionEntry {
    bool proven = false;   // it showed a window's secret (a page address or the socket's)
    bool spoken = false;   // it sent a request for this listener
    bool waiting = true;   // no request under way: waiting for one to arrive
    bool dropped = false;  // closed to make room, not gone yet
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
    std::function<void()> drop;
};

// Held by a connection for its whole life, HTTP and then WebSocket: counts it as open.
class ConnectionSlot {
public:
    explicit ConnectionSlot(ServeHost::Impl& impl);
    ~ConnectionSlot();
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

    void prove();
    void set_spoken();
    void set_waiting(bool waiting);
    // How to close the connection when it must make room; never called for a proven one.
    void set_drop(std::function<void()> drop);

private:
    ServeHost::Impl& impl_;
    std::list<ConnectionEntry>::iterator entry_;
};

struct ServeHost::Impl {
    // First, so they outlive the loop: connections still queued there count down as they go.
    std::list<ConnectionEntry> connections;  // oldest first
    size_t dropped_connections = 0;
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
    void accept_after(std::chrono::steady_clock::duration wait);
    // How long until a new connection could be served: zero with a free slot or one that may be
    // dropped for it. With `drop`, such a one is dropped at once.
    std::chrono::steady_clock::duration room_in(bool drop);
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
