// A raw TCP client of 127.0.0.1 for the browser sign-in tests: the bytes sent exactly as
// written, the answer read to the end, and whether a port still takes connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane::app::testing {

struct RawAnswer {
    std::string bytes;
    bool closed = false;  // the peer closed within the time given
    std::string status_line() const { return bytes.substr(0, bytes.find("\r\n")); }
    std::string head() const { return bytes.substr(0, bytes.find("\r\n\r\n") + 4); }
    std::string body() const {
        const size_t at = bytes.find("\r\n\r\n");
        return at == std::string::npos ? "" : bytes.substr(at + 4);
    }
};

inline int connect_loopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool port_refuses(uint16_t port) {
    const int fd = connect_loopback(port);
    if (fd < 0) return true;
    // A connection to a free port may be given that very port as its own (a self-connection):
    // nobody listens there either.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    const bool self = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && ntohs(local.sin_port) == port;
    ::close(fd);
    return self;
}

// Reads until the peer closes or `limit` passes.
inline RawAnswer read_answer(int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    RawAnswer out;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return out;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            out.closed = true;
            return out;
        }
        out.bytes.append(buf, static_cast<size_t>(n));
    }
}

// Sends `request` (and, when `end`, ends the sending side), then reads the answer.
inline RawAnswer send_raw(uint16_t port, const std::string& request, bool end = true,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const int fd = connect_loopback(port);
    if (fd < 0) return {};
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (end) ::shutdown(fd, SHUT_WR);
    RawAnswer out = read_answer(fd, limit);
    ::close(fd);
    return out;
}

// A GET of a plain-HTTP address on 127.0.0.1 (the fake service's provider page): the answer.
inline RawAnswer http_get(const std::string& url) {
    const std::string rest = url.substr(std::string("http://127.0.0.1:").size());
    const size_t slash = rest.find('/');
    const auto port = static_cast<uint16_t>(std::stoi(rest.substr(0, slash)));
    return send_raw(port, "GET " + rest.substr(slash) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

inline std::string header_value(const RawAnswer& a, const std::string& name) {
    const std::string head = a.head();
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
}

}  // namespace orvane::app::testing
