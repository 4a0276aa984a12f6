// wlroots compositors list their toplevels to clients (zwlr_foreign_toplevel_manager_v1): the
// activated one's app id and full-screen state. The list names no process; where sway or
// Hyprland runs, its IPC socket (the user's own, named by the session) tells the focused
// window's. Both are read only at the watcher's tick; the list as of the session's last
// dispatch, which its owner makes.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/linux/compositor_focus.hpp"
#include "platform/linux/wayland_session.hpp"

namespace orvane::platform {
namespace {

using nlohmann::json;

constexpr int kIpcMs = 500;
constexpr size_t kMaxReply = 16 * 1024 * 1024;
constexpr uint32_t kSwayRunCommand = 0;
constexpr uint32_t kSwayGetTree = 4;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A socket of this user's: another user's, or no socket, is not spoken to.
int connect_own_socket(const std::string& path) {
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Reads exactly n bytes, or to the end when n is 0, within the time limit.
bool read_some(int fd, std::string& out, size_t n) {
    char buf[65536];
    while (n == 0 || out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kIpcMs) <= 0) return false;
        const size_t want = n == 0 ? sizeof buf : std::min(sizeof buf, n - out.size());
        const ssize_t k = ::recv(fd, buf, want, 0);
        if (k < 0) return false;
        if (k == 0) return n == 0;
        out.append(buf, static_cast<size_t>(k));
        if (out.size() > kMaxReply) return false;
    }
    return true;
}

// One request to sway, as i3's IPC frames it: "i3-ipc", length and type in the host's order.
std::optional<json> sway_request(const std::string& socket, uint32_t type, std::string_view payload = {}) {
    Fd fd(connect_own_socket(socket));
    if (fd.get() < 0) return std::nullopt;
    char header[14];
    std::memcpy(header, "i3-ipc", 6);
    const auto length = static_cast<uint32_t>(payload.size());
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &type, 4);
    if (!send_all(fd.get(), header, sizeof header) || !send_all(fd.get(), payload.data(), payload.size())) return std::nullopt;
    std::string head;
    if (!read_some(fd.get(), head, sizeof header) || head.compare(0, 6, "i3-ipc") != 0) return std::nullopt;
    uint32_t size = 0;
    std::memcpy(&size, head.data() + 6, 4);
    if (size > kMaxReply) return std::nullopt;
    std::string body;
    if (size > 0 && !read_some(fd.get(), body, size)) return std::nullopt;
    json reply = json::parse(body, nullptr, false);
    if (reply.is_discarded()) return std::nullopt;
    return reply;
}

template <class T>
T field(const json& j, const char* key, T fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if constexpr (std::is_same_v<T, std::string>) return it->is_string() ? it->template get<std::string>() : fallback;
    else if constexpr (std::is_same_v<T, bool>) return it->is_boolean() ? it->template get<bool>() : fallback;
    else return it->is_number_unsigned() ? it->template get<T>() : fallback;
}

// The focused window of the tree, depth first; none when the focus is on a workspace or output.
const json* focused_node(const json& node, int depth = 0) {
    if (depth > 64 || !node.is_object()) return nullptr;
    const std::string type = field<std::string>(node, "type", "");
    if (field<bool>(node, "focused", false) && (type == "con" || type == "floating_con")) return &node;
    for (const char* list : {"nodes", "floating_nodes"}) {
        auto it = node.find(list);
        if (it == node.end() || !it->is_array()) continue;
        for (const json& child : *it)
            if (const json* f = focused_node(child, depth + 1)) return f;
    }
    return nullptr;
}

std::optional<CompositorWindow> sway_focused(const std::string& socket) {
    auto tree = sway_request(socket, kSwayGetTree);
    if (!tree || !tree->is_object()) return std::nullopt;
    const json* node = focused_node(*tree);
    if (node == nullptr) return std::nullopt;
    CompositorWindow w;
    w.handle = field<uint64_t>(*node, "id", 0);
    w.pid = pid_or_none(field<uint64_t>(*node, "pid", 0));
    w.app_id = field<std::string>(*node, "app_id", "");
    if (auto props = node->find("window_properties"); props != node->end() && props->is_object())
        w.window_class = field<std::string>(*props, "class", "");
    w.xwayland = field<std::string>(*node, "shell", "") == "xwayland";
    if (w.window_class.empty()) w.window_class = w.app_id;
    if (w.app_id.empty()) w.app_id = w.window_class;
    w.fullscreen = field<uint64_t>(*node, "fullscreen_mode", 0) != 0;
    if (auto rect = node->find("rect"); rect != node->end() && rect->is_object()) {
        auto number = [&](const char* key) {
            auto it = rect->find(key);
            return it != rect->end() && it->is_number_integer() ? std::clamp<int64_t>(it->get<int64_t>(), -1'000'000, 1'000'000) : 0;
        };
        w.x = static_cast<int>(number("x"));
        w.y = static_cast<int>(number("y"));
        w.width = static_cast<int>(std::max<int64_t>(number("width"), 0));
        w.height = static_cast<int>(std::max<int64_t>(number("height"), 0));
    }
    return w;
}

// A command's reply is one result per command, each with "success".
bool sway_command(const std::string& socket, const std::string& command) {
    auto reply = sway_request(socket, kSwayRunCommand, command);
    if (!reply || !reply->is_array() || reply->empty()) return false;
    for (const json& r : *reply)
        if (!r.is_object() || !field<bool>(r, "success", false)) return false;
    return true;
}

// Hyprland's request socket answers one request a connection, and closes.
std::optional<CompositorWindow> hyprland_focused(const std::string& socket) {
    Fd fd(connect_own_socket(socket));
    if (fd.get() < 0) return std::nullopt;
    constexpr std::string_view kAsk = "j/activewindow";
    if (!send_all(fd.get(), kAsk.data(), kAsk.size())) return std::nullopt;
    std::string body;
    if (!read_some(fd.get(), body, 0)) return std::nullopt;
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    CompositorWindow w;
    w.pid = pid_or_none(field<uint64_t>(j, "pid", 0));
    w.app_id = w.window_class = field<std::string>(j, "class", "");
    w.xwayland = field<bool>(j, "xwayland", false);
    if (auto it = j.find("fullscreen"); it != j.end()) w.fullscreen = (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<int>() != 0);
    if (w.pid == 0 && w.app_id.empty()) return std::nullopt;
    return w;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

class WlrootsFocus final : public CompositorFocus {
public:
    explicit WlrootsFocus(WaylandSession& session) : session_(session) {
        sway_ = env("SWAYSOCK");
        if (const std::string sig = env("HYPRLAND_INSTANCE_SIGNATURE"); !sig.empty() && sig.find('/') == std::string::npos) {
            const std::string runtime = env("XDG_RUNTIME_DIR");
            hyprland_ = runtime + "/hypr/" + sig + "/.socket.sock";
            if (::access(hyprland_.c_str(), F_OK) != 0) hyprland_ = "/tmp/hypr/" + sig + "/.socket.sock";
        }
        if (!session_.has_toplevels() && sway_.empty() && hyprland_.empty())
            limits_.push_back("окно переднего плана: композитор не даёт списка окон (zwlr_foreign_toplevel_manager_v1)");
        else if (sway_.empty() && hyprland_.empty())
            limits_.push_back("окно переднего плана: процесс окна неизвестен без IPC sway или Hyprland; программа берётся из app id");
    }

    std::string name() const override {
        std::string out = session_.has_toplevels() ? "wlroots (zwlr_foreign_toplevel_manager_v1" : "wlroots (";
        if (!sway_.empty()) out += session_.has_toplevels() ? ", IPC sway" : "IPC sway";
        else if (!hyprland_.empty()) out += session_.has_toplevels() ? ", IPC Hyprland" : "IPC Hyprland";
        return out + ")";
    }

    bool available() override { return session_.has_toplevels() || !sway_.empty() || !hyprland_.empty(); }

    std::optional<CompositorWindow> focused() override {
        std::optional<WaylandSession::Toplevel> top;
        if (session_.has_toplevels()) top = session_.activated();
        std::optional<CompositorWindow> ipc;
        if (!sway_.empty()) ipc = sway_focused(sway_);
        else if (!hyprland_.empty()) ipc = hyprland_focused(hyprland_);
        if (!session_.has_toplevels()) return ipc;
        if (!top) return std::nullopt;
        CompositorWindow w;
        w.handle = top->handle;
        w.app_id = w.window_class = top->app_id;
        w.fullscreen = top->fullscreen;
        // The IPC's window is the same one when it has the same app id; only then is its process taken.
        if (ipc && (ipc->app_id == top->app_id || ipc->window_class == top->app_id)) {
            w.pid = ipc->pid;
            w.window_class = ipc->window_class;
            w.xwayland = ipc->xwayland;
            w.x = ipc->x;
            w.y = ipc->y;
            w.width = ipc->width;
            w.height = ipc->height;
        }
        if (w.pid == 0 && w.app_id.empty()) return std::nullopt;
        return w;
    }

    bool activate(uint64_t handle) override {
        if (session_.has_toplevels()) return session_.activate(handle);
        // Without the toplevel list the handle is sway's own container id.
        return !sway_.empty() && handle != 0 && sway_command(sway_, "[con_id=" + std::to_string(handle) + "] focus");
    }

    // Only sway names XWayland windows by their X11 id; the toplevel list knows no X11 ids.
    bool activate_x11(uint32_t xid) override {
        return !sway_.empty() && xid != 0 && sway_command(sway_, "[id=" + std::to_string(xid) + "] focus");
    }

    std::vector<std::string> limits() const override { return limits_; }

private:
    WaylandSession& session_;
    std::string sway_, hyprland_;
    std::vector<std::string> limits_;
};

}  // namespace

std::unique_ptr<CompositorFocus> make_wlroots_focus(WaylandSession& session) { return std::make_unique<WlrootsFocus>(session); }

}  // namespace orvane::platform
