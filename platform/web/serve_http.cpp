// HTTP side of the serve host: the listener, the checks on Host and Origin, the pages with
// their policy and the page-interface script, and the hand-over of /ipc to a socket session.
#include <algorithm>
#include <cerrno>
#include <iostream>
#include <optional>

#include "platform/web/serve_impl.hpp"

namespace orvane::platform {

namespace {

constexpr size_t kRequestLimit = 16 * 1024;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(ServeHost::Impl& impl, tcp::socket socket)
        : impl_(impl), stream_(std::move(socket)), slot_(std::make_unique<ConnectionSlot>(impl)) {}

    void start() {
        slot_->set_drop([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->stream_.close();
        });
        read();
    }

private:
    void read() {
        parser_.emplace();
        parser_->body_limit(kRequestLimit);
        parser_->header_limit(kRequestLimit);
        // The whole request, from the moment the connection is free for one: a page's browser
        // sends it at once, an idle or slow client loses its slot.
        slot_->set_waiting(true);
        stream_.expires_after(kRequestTime);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) return close();
        slot_->set_waiting(false);
        http::request<http::string_body> req = parser_->release();
        // Two Host headers could pass the check with one and mean the other.
        if (req.count(http::field::host) > 1) return reply(req, http::status::bad_request, "bad request");
        const std::string host(std_view(req[http::field::host]));
        if (!serve_host_allowed(host, impl_.port)) return reply(req, http::status::forbidden, "host not allowed");
        slot_->set_spoken();
        const std::string_view target = std_view(req.target());
        const std::string_view path = target.substr(0, target.find('?'));

        if (path == "/ipc") {
            if (!websocket::is_upgrade(req)) return reply(req, http::status::bad_request, "websocket only");
            if (!serve_origin_allowed(std_view(req[http::field::origin]), host))
                return reply(req, http::status::forbidden, "origin not allowed");
            auto label = impl_.windows->window_of(query_value(target, "k"));
            if (!label) return reply(req, http::status::forbidden, "unknown window");
            slot_->prove();
            stream_.expires_never();
            return start_socket_session(impl_, std::move(stream_), std::move(req), std::move(*label), std::move(slot_));
        }
        if (req.method() != http::verb::get)
            return reply(req, http::status::method_not_allowed, "method not allowed");
        // A page address with its window's secret: the connection is a window's page.
        if (const std::string k = query_value(target, "k"); !k.empty() && impl_.windows->window_of(k)) slot_->prove();
        if (path == kServeInterfacePath) return send_asset(req, impl_.interface_js, "text/javascript; charset=utf-8", "");

        std::optional<PageAsset> asset;
        if (impl_.pages != nullptr) asset = impl_.pages->load(path, "ws://" + host);
        if (!asset) return reply(req, http::status::not_found, "not found");
        if (!asset->csp.empty()) asset->body = insert_first_script(asset->body, kServeInterfacePath);
        send_asset(req, asset->body, asset->mime, asset->csp);
    }

    void send_asset(const http::request<http::string_body>& req, std::string body, std::string_view mime,
                    std::string_view csp) {
        auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, req.version());
        res->set(http::field::content_type, std::string(mime));
        if (!csp.empty()) res->set("Content-Security-Policy", std::string(csp));
        // The page address carries the window's secret: never hand it to another site.
        res->set("Referrer-Policy", "no-referrer");
        res->set("X-Content-Type-Options", "nosniff");
        // No other site may load the pages or the interface script into its own.
        res->set("Cross-Origin-Resource-Policy", "same-origin");
        res->set(http::field::cache_control, "no-store");
        res->keep_alive(req.keep_alive());
        res->body() = std::move(body);
        res->prepare_payload();
        write(std::move(res));
    }

    void reply(const http::request<http::string_body>& req, http::status status, std::string_view text) {
        auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->keep_alive(false);
        res->body() = std::string(text) + "\n";
        res->prepare_payload();
        write(std::move(res));
    }

    void write(std::shared_ptr<http::response<http::string_body>> res) {
        stream_.expires_after(kWriteTime);
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec || !res->keep_alive()) return self->close();
            self->read();
        });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    ServeHost::Impl& impl_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::unique_ptr<ConnectionSlot> slot_;
};

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool serve_host_allowed(std::string_view host, uint16_t port) {
    const std::string p = ":" + std::to_string(port);
    return equals_ascii_nocase(host, "127.0.0.1" + p) || equals_ascii_nocase(host, "localhost" + p);
}

bool serve_origin_allowed(std::string_view origin, std::string_view host) {
    return !origin.empty() && equals_ascii_nocase(origin, "http://" + std::string(host));
}

std::string query_value(std::string_view target, std::string_view key) {
    const size_t q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view rest = target.substr(q + 1);
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (pair.size() > key.size() && pair.substr(0, key.size()) == key && pair[key.size()] == '=')
            return std::string(pair.substr(key.size() + 1));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return {};
}

std::expected<void, std::string> ServeHost::Impl::listen(uint16_t wanted_port) {
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), wanted_port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("127.0.0.1:" + std::to_string(wanted_port) + ": " + ec.message());
    port = acceptor.local_endpoint().port();
    return {};
}

ConnectionSlot::ConnectionSlot(ServeHost::Impl& impl)
    : impl_(impl), entry_(impl.connections.insert(impl.connections.end(), ConnectionEntry{})) {}

ConnectionSlot::~ConnectionSlot() {
    if (entry_->dropped) --impl_.dropped_connections;
    impl_.connections.erase(entry_);
}

void ConnectionSlot::prove() {
    entry_->proven = true;
    entry_->drop = nullptr;
}

void ConnectionSlot::set_spoken() { entry_->spoken = true; }

void ConnectionSlot::set_waiting(bool waiting) { entry_->waiting = waiting; }

void ConnectionSlot::set_drop(std::function<void()> drop) {
    if (!entry_->proven) entry_->drop = std::move(drop);
}

std::chrono::steady_clock::duration ServeHost::Impl::room_in(bool drop) {
    using clock = std::chrono::steady_clock;
    if (connections.size() - dropped_connections < kMaxConnections) return clock::duration::zero();
    const clock::time_point now = clock::now();
    // A flood of silent connections reopened as fast as they are dropped must not push out a
    // page's connections: the silent go first, each only once it had time to speak, the oldest
    // first; a page's connection between its requests only after them.
    ConnectionEntry* pick = nullptr;
    std::optional<clock::duration> silent_in;
    for (ConnectionEntry& c : connections) {
        if (c.proven || c.dropped || !c.drop || !c.waiting || c.spoken) continue;
        const clock::duration left = c.opened + kFirstRequestGrace - now;
        if (left <= clock::duration::zero()) {
            pick = &c;
            break;
        }
        silent_in = std::min(silent_in.value_or(left), left);
    }
    if (pick == nullptr && silent_in) return *silent_in;
    for (ConnectionEntry& c : connections) {
        if (pick != nullptr) break;
        if (!c.proven && !c.dropped && c.drop && c.waiting) pick = &c;
    }
    if (pick == nullptr) return kFirstRequestGrace;
    if (drop) {
        pick->dropped = true;
        ++dropped_connections;
        // Closed now; it leaves the list once its session has seen the close.
        std::function<void()> close = std::move(pick->drop);
        pick->drop = nullptr;
        close();
    }
    return clock::duration::zero();
}

void ServeHost::Impl::accept() {
    // No slot to be had: leave the next connection queued until one can be.
    if (const auto wait = room_in(false); wait > std::chrono::steady_clock::duration::zero())
        return accept_after(wait);
    acceptor.async_accept(ioc, [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory) {
            // The pending connection stays queued; try again once something may have closed.
            return accept_after(kAcceptBackoff);
        }
        if (!ec) {
            if (room_in(true) == std::chrono::steady_clock::duration::zero()) start_http_session(*this, std::move(socket));
            else socket.close(ec);
        }
        accept();
    });
}

void ServeHost::Impl::accept_after(std::chrono::steady_clock::duration wait) {
    accept_backoff.expires_after(wait);
    accept_backoff.async_wait([this](beast::error_code ec) {
        if (!ec && acceptor.is_open()) accept();
    });
}

void start_http_session(ServeHost::Impl& impl, tcp::socket socket) {
    std::make_shared<HttpSession>(impl, std::move(socket))->start();
}

}  // namespace orvane::platform
