// WebSocket side of the serve host: one session per page, named by its window's secret.
//   page -> host: {"id":1,"cmd":"timer_snapshot","args":{}}
//   host -> page: {"id":1,"ok":<answer>} or {"id":1,"err":"<text>"}; {"event":"<name>","payload":<json>}
// The framework's event and window commands are answered here after the sink's permission check.
#include <deque>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/request_reader.hpp"
#include "platform/web/serve_impl.hpp"

namespace orvane::platform {

namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kMessageLimit = 4 * 1024 * 1024;  // an avatar's data address fits

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

class SocketSession : public std::enable_shared_from_this<SocketSession> {
public:
    SocketSession(ServeHost::Impl& impl, beast::tcp_stream stream, std::string label,
                  std::unique_ptr<ConnectionSlot> slot)
        : impl_(impl), ws_(std::move(stream)), label_(std::move(label)), slot_(std::move(slot)),
          page_(++impl.last_page) {}

    void start(http::request<http::string_body> request) {
        ws_.read_message_max(kMessageLimit);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->gone();
            self->impl_.add_socket(self);
            self->read();
        });
    }

    const std::string& label() const { return label_; }

    // Whether this page listens to the event (and so was sent it).
    bool deliver(const Event& event) {
        if (closed_ || (!event.window.empty() && event.window != label_)) return false;
        if (!listened_.contains(event.name)) return false;
        send("{\"event\":" + dump(Json(event.name)) + ",\"payload\":" +
             (event.payload.empty() ? std::string("null") : event.payload) + "}");
        return true;
    }

    void close() {
        closed_ = true;
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
        gone();
    }

    bool closed() const { return closed_; }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->gone();
            std::string text = beast::buffers_to_string(self->buffer_.data());
            self->buffer_.consume(self->buffer_.size());
            self->handle(text);
            self->read();
        });
    }

    // The page behind this socket went away (closed, reloaded): what it listened to is held
    // again for the window's next page.
    void gone() {
        if (gone_) return;
        gone_ = true;
        closed_ = true;
        if (auto it = impl_.held.find(label_); it != impl_.held.end()) it->second.page_gone(page_);
    }

    void answer(const Json& id, const Reply& reply) {
        if (reply.ok) send("{\"id\":" + dump(id) + ",\"ok\":" + (reply.body.empty() ? "null" : reply.body) + "}");
        else send("{\"id\":" + dump(id) + ",\"err\":" + dump(Json(reply.body)) + "}");
    }

    void handle(const std::string& text) {
        auto read = read_request(text);
        if (!read) return answer(nullptr, Reply{false, read.error()});
        const Json& msg = *read;
        const Json id = msg.contains("id") ? msg["id"] : Json(nullptr);
        auto cmd = msg.find("cmd");
        if (cmd == msg.end() || !cmd->is_string())
            return answer(id, Reply{false, "bad request: `cmd` must be a text"});
        CommandRequest request;
        request.caller = Caller{label_, true};
        request.command = cmd->get<std::string>();
        if (auto args = msg.find("args"); args != msg.end() && !args->is_null()) request.args_json = dump(*args);
        if (impl_.sink == nullptr) return answer(id, Reply{false, "the application is not running"});

        if (is_framework_command(request.command)) {
            if (auto refused = impl_.sink->refusal(request.caller, request.command))
                return answer(id, Reply{false, *refused});
            answer(id, framework_answer(request.command, msg.value("args", Json::object())));
            // After the listen call's answer, so the page has its listener in place when they arrive.
            if (!just_listened_.empty()) {
                for (const Event& e : impl_.held[label_].listened(just_listened_, page_)) deliver(e);
                just_listened_.clear();
            }
            return;
        }
        std::weak_ptr<SocketSession> weak = shared_from_this();
        asio::io_context& ioc = impl_.ioc;
        impl_.sink->invoke(std::move(request), [weak, id, &ioc](Reply reply) {
            // Async answers come from worker threads; the socket is written on the loop alone.
            asio::post(ioc, [weak, id, reply = std::move(reply)] {
                if (auto self = weak.lock()) self->answer(id, reply);
            });
        });
    }

    Reply framework_answer(std::string_view command, const Json& args) {
        if (command == kEventListen) {
            const std::string event = args.is_object() && args.contains("event") && args["event"].is_string()
                                          ? args["event"].get<std::string>()
                                          : std::string();
            if (event.empty()) return Reply{false, "invalid args `event` for command `listen`: expected a text"};
            const uint64_t handle = next_listener_++;
            listeners_[handle] = event;
            ++listened_[event];
            just_listened_ = event;
            return Reply{true, std::to_string(handle)};
        }
        if (command == kEventUnlisten) {
            const uint64_t handle = args.is_object() && args.contains("eventId") && args["eventId"].is_number_unsigned()
                                        ? args["eventId"].get<uint64_t>()
                                        : 0;
            if (auto it = listeners_.find(handle); it != listeners_.end()) {
                if (--listened_[it->second] == 0) listened_.erase(it->second);
                listeners_.erase(it);
            }
            return Reply{true, "null"};
        }
        if (command == kNotificationPermissionGranted) return Reply{true, "true"};
        // Dragging and the notification listener have nothing to do in a browser tab.
        return Reply{true, "null"};
    }

    void send(std::string text) {
        if (closed_) return;
        // A client that sends requests but never reads the answers would grow this without end.
        if (!outbox_.empty() && unread_ + text.size() > kUnreadLimit) return close();
        unread_ += text.size();
        outbox_.push_back(std::move(text));
        if (outbox_.size() == 1) write_next();
    }

    void write_next() {
        ws_.text(true);
        ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->drop_outbox();
            self->unread_ -= self->outbox_.front().size();
            self->outbox_.pop_front();
            if (!self->outbox_.empty()) self->write_next();
        });
    }

    void drop_outbox() {
        outbox_.clear();
        unread_ = 0;
    }

    ServeHost::Impl& impl_;
    websocket::stream<beast::tcp_stream> ws_;
    std::string label_;
    beast::flat_buffer buffer_;
    std::unique_ptr<ConnectionSlot> slot_;
    std::deque<std::string> outbox_;
    size_t unread_ = 0;
    bool closed_ = false;
    std::map<uint64_t, std::string> listeners_;
    std::map<std::string, int, std::less<>> listened_;
    uint64_t next_listener_ = 1;
    std::string just_listened_;
    const uint64_t page_;  // this page's number among the window's pages, for the held events
    bool gone_ = false;
};

void start_socket_session(ServeHost::Impl& impl, beast::tcp_stream stream, http::request<http::string_body> request,
                          std::string label, std::unique_ptr<ConnectionSlot> slot) {
    std::make_shared<SocketSession>(impl, std::move(stream), std::move(label), std::move(slot))->start(std::move(request));
}

void ServeHost::Impl::add_socket(const std::shared_ptr<SocketSession>& s) {
    std::erase_if(sockets, [](const std::weak_ptr<SocketSession>& w) {
        auto live = w.lock();
        return !live || live->closed();
    });
    // A reloaded page opens a new socket; past the bound the window's oldest one goes.
    size_t same = 0;
    for (const auto& weak : sockets)
        if (auto other = weak.lock(); other && other->label() == s->label()) ++same;
    for (auto it = sockets.begin(); same >= kMaxSocketsPerWindow && it != sockets.end();) {
        auto other = it->lock();
        if (other && other->label() == s->label()) {
            other->close();
            it = sockets.erase(it);
            --same;
        } else {
            ++it;
        }
    }
    sockets.push_back(s);
}

void ServeHost::Impl::deliver(const Event& event) {
    std::set<std::string, std::less<>> reached;
    for (const auto& weak : sockets)
        if (auto s = weak.lock(); s && s->deliver(event)) reached.insert(s->label());
    // A window none of whose pages listens yet keeps it for when one does.
    if (windows == nullptr) return;
    for (const ServeWindows::Entry& e : windows->entries())
        if ((event.window.empty() || event.window == e.label) && !reached.contains(e.label)) held[e.label].hold(event);
}

void ServeHost::Impl::close_all() {
    beast::error_code ec;
    acceptor.close(ec);
    accept_backoff.cancel();
    for (const auto& weak : sockets)
        if (auto s = weak.lock()) s->close();
    sockets.clear();
}

}  // namespace orvane::platform
