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
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/linux/foreground/compositor_focus.hpp"
#include "platform/linux/foreground/wayland_session.hpp"
#include "platform/request_reader.hpp"

namespace orvane::platform {
namespace {

using nlohmann::json;

// The whole of one request, from connecting to the last byte of the answer, within the tick.
constexpr int kIpcMs = 250;
// The mini window's rule, asked once at the reader's start, before the watcher's first tick can
// show that window: a sway busy with the program's own start may take longer than a tick allows.
constexpr int kStartRuleMs = 2000;
// A tree of a thousand windows fits; a bigger answer, or one nested deeper, is none.
constexpr size_t kMaxReply = 2 * 1024 * 1024;
constexpr size_t kMaxDepth = 64;
constexpr uint32_t kSwayRunCommand = 0;
constexpr uint32_t kSwayGetTree = 4;
// A window's process never changes: the IPC is asked again only when the window in front does,
// or every few seconds while it gives no answer to take.
constexpr int64_t kIpcRetryMs = 2000;

using Deadline = std::chrono::steady_clock::time_point;

int ms_left(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, kStartRuleMs));
}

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

bool own_socket(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

// A socket of this user's: another user's, or no socket, is not spoken to. Never blocks: a
// compositor whose backlog is full is no answer this tick.
int connect_own_socket(const std::string& path) {
    if (!own_socket(path)) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const void* data, size_t n, Deadline deadline) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd w{fd, POLLOUT, 0};
            if (::poll(&w, 1, ms_left(deadline)) <= 0) return false;
            continue;
        }
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Reads exactly n bytes, or to the end when n is 0, before the deadline and within the size bound.
bool read_some(int fd, std::string& out, size_t n, Deadline deadline) {
    char buf[65536];
    while (n == 0 || out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0) return false;
        const size_t want = n == 0 ? sizeof buf : std::min(sizeof buf, n - out.size());
        const ssize_t k = ::recv(fd, buf, want, 0);
        if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (k < 0) return false;
        if (k == 0) return n == 0;
        out.append(buf, static_cast<size_t>(k));
        if (out.size() > kMaxReply) return false;
    }
    return true;
}

std::optional<json> parse_reply(const std::string& body) {
    // Each level costs the parser memory: a deeper answer is refused before it is parsed.
    if (json_nests_deeper_than(body, kMaxDepth)) return std::nullopt;
    json reply = json::parse(body, nullptr, false);
    if (reply.is_discarded()) return std::nullopt;
    return reply;
}

// One request to sway, as i3's IPC frames it: "i3-ipc", length and type in the host's order.
std::optional<json> sway_request(const std::string& socket, uint32_t type, std::string_view payload = {}, int ms = kIpcMs) {
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Fd fd(connect_own_socket(socket));
    if (fd.get() < 0) return std::nullopt;
    char header[14];
    std::memcpy(header, "i3-ipc", 6);
    const auto length = static_cast<uint32_t>(payload.size());
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &type, 4);
    if (!send_all(fd.get(), header, sizeof header, deadline) || !send_all(fd.get(), payload.data(), payload.size(), deadline))
        return std::nullopt;
    std::string head;
    if (!read_some(fd.get(), head, sizeof header, deadline) || head.compare(0, 6, "i3-ipc") != 0) return std::nullopt;
    uint32_t size = 0;
    std::memcpy(&size, head.data() + 6, 4);
    if (size > kMaxReply) return std::nullopt;
    std::string body;
    if (size > 0 && !read_some(fd.get(), body, size, deadline)) return std::nullopt;
    return parse_reply(body);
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
const json* focused_node(const json& node, size_t depth = 0) {
    if (depth > kMaxDepth || !node.is_object()) return nullptr;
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
bool sway_command(const std::string& socket, const std::string& command, int ms = kIpcMs) {
    auto reply = sway_request(socket, kSwayRunCommand, command, ms);
    if (!reply || !reply->is_array() || reply->empty()) return false;
    for (const json& r : *reply)
        if (!r.is_object() || !field<bool>(r, "success", false)) return false;
    return true;
}

// Hyprland's request socket answers one request a connection, and closes.
std::optional<CompositorWindow> hyprland_focused(const std::string& socket) {
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIpcMs);
    Fd fd(connect_own_socket(socket));
    if (fd.get() < 0) return std::nullopt;
    constexpr std::string_view kAsk = "j/activewindow";
    if (!send_all(fd.get(), kAsk.data(), kAsk.size(), deadline)) return std::nullopt;
    std::string body;
    if (!read_some(fd.get(), body, 0, deadline)) return std::nullopt;
    auto parsed = parse_reply(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& j = *parsed;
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
    explicit WlrootsFocus(WaylandSession& session) : session_(session), idle_(&session) {
        sway_ = env("SWAYSOCK");
        if (const std::string sig = env("HYPRLAND_INSTANCE_SIGNATURE"); !sig.empty() && sig.find('/') == std::string::npos) {
            const std::string runtime = env("XDG_RUNTIME_DIR");
            hyprland_ = runtime + "/hypr/" + sig + "/.socket.sock";
            if (::access(hyprland_.c_str(), F_OK) != 0) hyprland_ = "/tmp/hypr/" + sig + "/.socket.sock";
        }
        ipc_up_ = own_socket(ipc_socket());
        keep_mini_unfocused(kStartRuleMs);
        if (!session_.has_toplevels() && sway_.empty() && hyprland_.empty())
            limits_.push_back("окно переднего плана: композитор не даёт списка окон (zwlr_foreign_toplevel_manager_v1)");
        else if (sway_.empty() && hyprland_.empty())
            limits_.push_back("окно переднего плана: процесс окна неизвестен без IPC sway или Hyprland; программа берётся из app id, "
                              "адреса браузеров не читаются");
        else if (!ipc_up_)
            // Started before the compositor made its socket: the process is read once it is there.
            limits_.push_back("окно переднего плана: сокета IPC " + ipc_name() + " ещё нет (" + ipc_socket() +
                              "); процесс окна читается, когда он появится");
    }

    std::string name() const override {
        std::string out = session_.has_toplevels() ? "wlroots (zwlr_foreign_toplevel_manager_v1" : "wlroots (";
        if (!sway_.empty() || !hyprland_.empty()) out += (session_.has_toplevels() ? ", IPC " : "IPC ") + ipc_name();
        return out + ")";
    }

    bool available() override { return session_.has_toplevels() || !sway_.empty() || !hyprland_.empty(); }

    std::optional<CompositorWindow> focused() override {
        // This tick's read of the own connection, which the idle time then takes as well.
        idle_.read_for_window();
        keep_mini_unfocused();
        if (!session_.has_toplevels()) return ask_ipc();
        const std::optional<WaylandSession::Toplevel> top = session_.activated();
        if (!top) return std::nullopt;
        CompositorWindow w;
        w.handle = top->handle;
        w.app_id = w.window_class = top->app_id;
        w.fullscreen = top->fullscreen;
        // The IPC is asked only when another window is in front, or the one in front went to
        // another monitor: its tree grows with the windows, and a process does not change.
        const Key key{top->handle, top->moves};
        const int64_t now = now_ms();
        if (!sway_.empty() || !hyprland_.empty()) {
            if (!cached_ || cached_->key != key || (!cached_->window && now - cached_->at >= kIpcRetryMs)) {
                auto ipc = ask_ipc();
                // The IPC's window is the same one when it has the same app id; only then is its process taken.
                if (ipc && ipc->app_id != top->app_id && ipc->window_class != top->app_id) ipc.reset();
                cached_ = Cached{key, std::move(ipc), now};
            }
            if (const auto& ipc = cached_->window) {
                w.pid = ipc->pid;
                w.window_class = ipc->window_class;
                w.xwayland = ipc->xwayland;
                w.x = ipc->x;
                w.y = ipc->y;
                w.width = ipc->width;
                w.height = ipc->height;
            }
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

    std::vector<std::string> take_news() override { return std::exchange(news_, {}); }

    uint32_t idle_seconds() override { return idle_.seconds(); }
    std::optional<std::string> idle_limit() const override { return idle_.limit(); }

private:
    struct Key {
        uint64_t handle;
        uint32_t moves;
        bool operator==(const Key&) const = default;
    };
    struct Cached {
        Key key;
        std::optional<CompositorWindow> window;  // none: the IPC gave no answer to take
        int64_t at;
    };

    static int64_t now_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    std::string ipc_name() const { return !sway_.empty() ? "sway" : "Hyprland"; }
    const std::string& ipc_socket() const { return !sway_.empty() ? sway_ : hyprland_; }

    // sway focuses every window it maps, whatever the window asks: this program's mini window
    // (the warning's countdown) is to be shown without taking the keyboard from the window in use.
    // The rule names this process alone and lasts as long as the session. The start waits longer
    // for it (the desktop host holds the mini window's first showing meanwhile); a sway that still
    // misses the deadline, or whose socket comes later, is asked again at the ticks until it takes
    // the rule.
    void keep_mini_unfocused(int ms = kIpcMs) {
        if (sway_.empty() || no_focus_set_) return;
        const int64_t now = now_ms();
        if (no_focus_tried_ != 0 && now - no_focus_tried_ < kIpcRetryMs) return;
        no_focus_tried_ = now;
        if (!own_socket(sway_)) return;
        no_focus_set_ = sway_command(sway_, "no_focus [pid=" + std::to_string(::getpid()) + " window_role=\"mini\"]", ms);
        if (!no_focus_set_ && !no_focus_said_) {
            no_focus_said_ = true;
            news_.push_back("мини-окно: sway не принял no_focus; при показе оно может забрать фокус");
        }
    }

    // The IPC's focused window; its going and coming back are said once each.
    std::optional<CompositorWindow> ask_ipc() {
        if (sway_.empty() && hyprland_.empty()) return std::nullopt;
        const bool up = own_socket(ipc_socket());
        std::optional<CompositorWindow> w;
        if (up) w = !sway_.empty() ? sway_focused(sway_) : hyprland_focused(hyprland_);
        // An answer of no window is still an answer; only a socket that is not there is news.
        if (up != ipc_up_) {
            ipc_up_ = up;
            news_.push_back(up ? "окно переднего плана: IPC " + ipc_name() + " отвечает, процесс окна читается"
                               : "окно переднего плана: сокета IPC " + ipc_name() + " нет (" + ipc_socket() +
                                     "); процесс окна неизвестен, пока он не появится");
        }
        return w;
    }

    WaylandSession& session_;
    SessionIdle idle_;
    std::string sway_, hyprland_;
    std::vector<std::string> limits_, news_;
    std::optional<Cached> cached_;
    bool ipc_up_ = true;
    bool no_focus_set_ = false, no_focus_said_ = false;
    int64_t no_focus_tried_ = 0;
};

}  // namespace

std::unique_ptr<CompositorFocus> make_wlroots_focus(WaylandSession& session) { return std::make_unique<WlrootsFocus>(session); }

}  // namespace orvane::platform
