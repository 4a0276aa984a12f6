#include "app/account/oauth_redirect.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "app/i18n/translate.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"

namespace orvane::app {
namespace {

constexpr std::chrono::milliseconds kOauthLinger{200};
constexpr size_t kOauthLingerBytes = 65536;

std::string system_error(int err) { return std::strerror(err); }

// A connection's reads: a buffer of 8,192 bytes, each read waiting at most 5 s and never past
// the connection's own limit.
class ConnectionReader {
public:
    ConnectionReader(int fd, std::chrono::steady_clock::time_point until) : fd_(fd), until_(until) {}

    enum class Got { line, end, failed, too_long };

    // Bytes up to and including the first "\n", at most `limit` of them; at the end of the
    // stream what came before it (possibly nothing).
    Got read_line(std::string& line, size_t limit) {
        line.clear();
        for (;;) {
            while (pos_ < len_) {
                const char c = buf_[pos_++];
                line.push_back(c);
                if (c == '\n') return Got::line;
                if (line.size() >= limit) return Got::too_long;
            }
            if (ended_) return line.empty() ? Got::end : Got::line;
            if (!fill()) return Got::failed;
        }
    }

private:
    bool fill() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const auto wait = std::min<std::chrono::milliseconds>(left, kOauthReadTimeout);
        pollfd p{fd_, POLLIN, 0};
        int ready;
        do ready = ::poll(&p, 1, static_cast<int>(wait.count()));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0) return false;
        ssize_t n;
        do n = ::recv(fd_, buf_, sizeof buf_, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        if (n == 0) ended_ = true;
        pos_ = 0;
        len_ = static_cast<size_t>(n);
        return true;
    }

    int fd_;
    std::chrono::steady_clock::time_point until_;
    char buf_[kOauthRequestLineLimit];
    size_t pos_ = 0, len_ = 0;
    bool ended_ = false;
};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the browser went away: nothing to do about it
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// The head as one write, the body as a second; no keep-alive. The sending side is then ended
// and what the browser still sends (headers past the limits, a body) is read away for a moment:
// closing on unread bytes would reset the connection and could lose the page on its way.
void write_http_answer(int fd, std::string_view status, std::string_view body) {
    std::string head = "HTTP/1.1 ";
    head += status;
    head += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    head += std::to_string(body.size());
    head += "\r\nConnection: close\r\n\r\n";
    write_all(fd, head);
    write_all(fd, body);
    ::shutdown(fd, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + kOauthLinger;
    size_t drained = 0;
    while (drained < kOauthLingerBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        drained += static_cast<size_t>(n);
    }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> out;
    size_t pos = 0, start = std::string_view::npos;
    while (pos < s.size()) {
        const size_t at = pos;
        const char32_t c = core::decode_utf8(s, pos);
        if (core::is_white_space(c)) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

struct RequestLine {
    std::optional<std::string> path;
    QueryParams params;
};

RequestLine parse_request_line(std::string_view line) {
    RequestLine out;
    const auto words = split_white_space(line);
    if (words.size() < 2) return out;
    const std::string_view target = words[1];
    const size_t q = target.find('?');
    out.path = std::string(target.substr(0, q));
    if (q == std::string_view::npos) return out;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        const std::string key = percent_decode_component(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string() : percent_decode_component(pair.substr(eq + 1));
        out.params[key] = value;
    }
    return out;
}

enum class Handled { keep_waiting, done };

// One accepted connection: read, answer, close. `result` is set when the wait ends.
Handled serve_connection(int fd, bool english, const std::string& expected_state,
                         std::expected<QueryParams, std::string>& result) {
    ConnectionReader reader(fd, std::chrono::steady_clock::now() + kOauthConnectionLimit);
    std::string line;
    const auto got = reader.read_line(line, kOauthRequestLineLimit);
    // Unreadable, too long or not UTF-8: closed without an answer.
    if (got == ConnectionReader::Got::failed || got == ConnectionReader::Got::too_long || !core::is_valid_utf8(line))
        return Handled::keep_waiting;
    if (got == ConnectionReader::Got::line) {
        std::string header;
        size_t lines = 0, bytes = 0;
        while (lines < kOauthHeaderLines && bytes <= kOauthHeaderBytes) {
            const auto h = reader.read_line(header, kOauthHeaderBytes + 1 - bytes);
            if (h != ConnectionReader::Got::line) break;
            bytes += header.size();
            if (header == "\n" || header == "\r\n") break;
            ++lines;
        }
    }
    const RequestLine request = parse_request_line(line);
    if (!request.path || *request.path != "/oauth" ||
        (!request.params.contains("code") && !request.params.contains("error"))) {
        write_http_answer(fd, "404 Not Found", "");
        return Handled::keep_waiting;
    }
    const auto state = request.params.find("state");
    const bool has_state = state != request.params.end();
    const bool matches = has_state && state->second == expected_state;
    const std::string mismatch = translate_message(english, "ответ браузера не сходится с начатым входом");
    if (request.params.contains("error")) {
        if (has_state && !matches) {
            write_http_answer(fd, "400 Bad Request", oauth_page_html(english, mismatch));
            return Handled::keep_waiting;
        }
        write_http_answer(fd, "200 OK", oauth_page_html(english, translate_message(english, "Вход не состоялся.")));
        result = std::unexpected(oauth_provider_error(english, request.params));
        return Handled::done;
    }
    if (!matches) {
        write_http_answer(fd, "400 Bad Request", oauth_page_html(english, mismatch));
        return Handled::keep_waiting;
    }
    write_http_answer(fd, "200 OK", oauth_page_html(english, translate_message(english, "Готово.")));
    result = request.params;
    return Handled::done;
}

}  // namespace

ListenerSocket& ListenerSocket::operator=(ListenerSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void ListenerSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<RedirectListener, std::string> bind_redirect_listener(bool english) {
    ListenerSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) return std::unexpected(system_error(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(socket.fd(), 16) != 0)
        return std::unexpected(system_error(errno));
    socklen_t len = sizeof addr;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return std::unexpected(system_error(errno));
    return RedirectListener{std::move(socket), ntohs(addr.sin_port), english};
}

std::expected<QueryParams, std::string> oauth_receiver_task(RedirectListener listener, const std::string& state,
                                                            const std::atomic<bool>& cancel,
                                                            const platform::MonotonicClock& clock) {
    return receive_oauth_redirect(std::move(listener), kOauthWaitLimit, state, cancel, clock);
}

std::expected<QueryParams, std::string> receive_oauth_redirect(RedirectListener listener,
                                                               std::chrono::nanoseconds limit,
                                                               const std::string& expected_state,
                                                               const std::atomic<bool>& cancel,
                                                               const platform::MonotonicClock& clock) {
    // Owned here: closed on every way out.
    RedirectListener own = std::move(listener);
    const bool english = own.english;
    const int fd = own.socket.fd();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return std::unexpected(translate_message(english, "сокет не настроился") + ": " + system_error(errno));
    const auto deadline = clock.now() + limit;
    for (;;) {
        if (cancel.load()) return std::unexpected(translate_message(english, "вход отменён"));
        if (clock.now() >= deadline)
            return std::unexpected(translate_message(english, "вход не завершён: браузер так и не вернулся"));
        const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) {
                // Waits for the next connection, at most one poll interval, then looks again.
                pollfd p{fd, POLLIN, 0};
                (void)::poll(&p, 1, static_cast<int>(kOauthPoll.count()));
                continue;
            }
            return std::unexpected(translate_message(english, "не удалось принять ответ браузера") + ": " + system_error(err));
        }
        // accept4 gives a blocking socket; reads wait through poll with their time limits.
        std::expected<QueryParams, std::string> result = std::unexpected(std::string());
        const Handled handled = serve_connection(conn, english, expected_state, result);
        ::close(conn);
        if (handled == Handled::done) return result;
    }
}

std::string oauth_page_html(bool english, std::string_view message) {
    std::string page =
        R"(<!doctype html><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1"><title>)";
    page += translate_message(english, "Лурвен");
    page +=
        R"(</title><body style="font:16px system-ui;display:grid;place-items:center;height:100vh;margin:0;background:#f5ead8;color:#201e1d"><div style="text-align:center;padding:0 24px"><p style="font-size:20px">)";
    page += message;
    page += R"(</p><p style="opacity:.6">)";
    page += translate_message(english, "Вернитесь в «Лурвен» — вкладку можно закрыть.");
    page += "</p></div>";
    return page;
}

std::string oauth_provider_error(bool english, const QueryParams& params) {
    const auto error = params.find("error");
    const std::string error_value = error == params.end() ? std::string() : error->second;
    if (error_value == "access_denied") return translate_message(english, "вход отменён: доступ у провайдера не дан");
    std::string detail;
    if (auto d = params.find("error_description"); d != params.end()) detail = std::string(core::trim_white_space(d->second));
    if (detail.empty()) detail = error_value;
    // The provider's words reach the user without control characters and at most 300 characters.
    std::string clean;
    size_t count = 0;
    for (size_t pos = 0; pos < detail.size() && count < 300;) {
        const char32_t c = core::decode_utf8(detail, pos);
        if (core::is_control_char(c)) continue;
        core::append_utf8(clean, c);
        ++count;
    }
    return core::fill_placeholders(translate_message(english, "провайдер отказал: {error}"), {{"error", clean}});
}

std::string percent_decode_component(std::string_view bytes) {
    std::string raw;
    raw.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '+') {
            raw.push_back(' ');
            continue;
        }
        if (c == '%' && i + 2 < bytes.size()) {
            const char a = bytes[i + 1], b = bytes[i + 2];
            // An unsigned hex parse of the two bytes: a leading "+" is taken as a sign.
            if ((is_hex(a) && is_hex(b)) || (a == '+' && is_hex(b))) {
                raw.push_back(static_cast<char>(a == '+' ? hex_value(b) : hex_value(a) * 16 + hex_value(b)));
                i += 2;
                continue;
            }
        }
        raw.push_back(c);
    }
    std::string out;
    out.reserve(raw.size());
    for (size_t pos = 0; pos < raw.size();) core::append_utf8(out, core::decode_utf8(raw, pos));
    return out;
}

}  // namespace orvane::app
