#include "platform/linux/foreground_x11.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <gio/gio.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "platform/address_bar.hpp"
#include "platform/linux/xcb_util.hpp"

namespace orvane::platform {
namespace {

// The filter X-Resource's client-id query takes, named from the query function itself.
template <class>
struct ThirdParam;
template <class R, class A, class B, class C>
struct ThirdParam<R(A, B, C)> {
    using type = std::remove_cv_t<std::remove_pointer_t<C>>;
};
using ClientIdFilter = ThirdParam<decltype(xcb_res_query_client_ids)>::type;

// AT-SPI's role numbers and the ACTIVE state bit.
constexpr uint32_t kRoleEntry = 79;
constexpr uint32_t kRoleDocumentFrame = 82;
constexpr uint32_t kRoleDocumentWeb = 95;
constexpr uint32_t kRolePasswordText = 40;
constexpr uint32_t kStateActive = 1;
constexpr int kCallMs = 500;

std::string stem_of(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::optional<std::string> exe_of(uint32_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

// One accessible object: its bus name and path.
struct Ref {
    std::string bus;
    std::string path;
    bool operator==(const Ref&) const = default;
};

GVariant* call(GDBusConnection* c, const Ref& r, const char* iface, const char* method, GVariant* args,
               const char* reply_type) {
    return g_dbus_connection_call_sync(c, r.bus.c_str(), r.path.c_str(), iface, method, args,
                                       reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       kCallMs, nullptr, nullptr);
}

std::optional<Ref> ref_of(GVariant* so) {
    const char* bus = nullptr;
    const char* path = nullptr;
    g_variant_get(so, "(&s&o)", &bus, &path);
    if (bus == nullptr || path == nullptr || std::strcmp(path, "/org/a11y/atspi/null") == 0) return std::nullopt;
    return Ref{bus, path};
}

std::vector<Ref> children_of(GDBusConnection* c, const Ref& r) {
    std::vector<Ref> out;
    GVariant* v = call(c, r, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (v == nullptr) return out;
    GVariant* arr = g_variant_get_child_value(v, 0);
    const size_t n = g_variant_n_children(arr);
    for (size_t i = 0; i < n; ++i) {
        GVariant* so = g_variant_get_child_value(arr, i);
        if (auto ref = ref_of(so)) out.push_back(std::move(*ref));
        g_variant_unref(so);
    }
    g_variant_unref(arr);
    g_variant_unref(v);
    return out;
}

std::optional<uint32_t> role_of(GDBusConnection* c, const Ref& r) {
    GVariant* v = call(c, r, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
    if (v == nullptr) return std::nullopt;
    uint32_t role = 0;
    g_variant_get(v, "(u)", &role);
    g_variant_unref(v);
    return role;
}

bool is_active(GDBusConnection* c, const Ref& r) {
    GVariant* v = call(c, r, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
    if (v == nullptr) return false;
    GVariant* arr = g_variant_get_child_value(v, 0);
    bool active = false;
    if (g_variant_n_children(arr) > 0) {
        GVariant* first = g_variant_get_child_value(arr, 0);
        active = (g_variant_get_uint32(first) & (1u << kStateActive)) != 0;
        g_variant_unref(first);
    }
    g_variant_unref(arr);
    g_variant_unref(v);
    return active;
}

// The accessible tree of one frame, nodes numbered as they are met.
class AtspiTree final : public AccessibleTree {
public:
    AtspiTree(GDBusConnection* c, Ref frame) : c_(c) { add(std::move(frame), std::nullopt); }
    const Ref& ref(Node n) const { return nodes_[n].ref; }

    std::optional<std::vector<Node>> children(Node n) override {
        std::vector<Node> out;
        for (Ref& r : children_of(c_, nodes_[n].ref)) out.push_back(add(std::move(r), n));
        return out;
    }
    std::optional<Node> parent(Node n) override { return nodes_[n].parent; }
    bool is_entry(Node n) override {
        const auto role = role_at(n);
        return role == kRoleEntry;
    }
    bool is_document(Node n) override {
        const auto role = role_at(n);
        return role == kRoleDocumentFrame || role == kRoleDocumentWeb;
    }
    std::string attribute(Node n, const std::string& name) override {
        GVariant* v = call(c_, nodes_[n].ref, "org.a11y.atspi.Accessible", "GetAttributes", nullptr, "(a{ss})");
        if (v == nullptr) return {};
        GVariant* dict = g_variant_get_child_value(v, 0);
        std::string out;
        const char* value = nullptr;
        if (g_variant_lookup(dict, name.c_str(), "&s", &value) && value != nullptr) out = value;
        g_variant_unref(dict);
        g_variant_unref(v);
        return out;
    }

private:
    struct Entry {
        Ref ref;
        std::optional<Node> parent;
        std::optional<uint32_t> role;
        bool role_read = false;
    };
    Node add(Ref r, std::optional<Node> parent) {
        nodes_.push_back(Entry{std::move(r), parent, std::nullopt, false});
        return nodes_.size() - 1;
    }
    std::optional<uint32_t> role_at(Node n) {
        Entry& e = nodes_[n];
        if (!e.role_read) {
            e.role = role_of(c_, e.ref);
            e.role_read = true;
        }
        return e.role;
    }
    GDBusConnection* c_;
    std::vector<Entry> nodes_;
};

class X11Foreground final : public Foreground {
public:
    X11Foreground() {
        wayland_ = std::getenv("WAYLAND_DISPLAY") != nullptr && *std::getenv("WAYLAND_DISPLAY") != '\0';
        conn_ = connect_xcb(&root_);
        if (conn_ == nullptr) return;
        active_ = atom("_NET_ACTIVE_WINDOW");
        pid_ = atom("_NET_WM_PID");
        type_ = atom("_NET_WM_WINDOW_TYPE");
        state_ = atom("_NET_WM_STATE");
        fullscreen_ = atom("_NET_WM_STATE_FULLSCREEN");
        types_ = {{atom("_NET_WM_WINDOW_TYPE_DOCK"), "dock"},
                  {atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"), "notification"},
                  {atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"), "popup_menu"},
                  {atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"), "dropdown_menu"},
                  {atom("_NET_WM_WINDOW_TYPE_DESKTOP"), "desktop"}};
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(conn_, &xcb_res_id);
        res_ = res != nullptr && res->present;
        const xcb_query_extension_reply_t* ss = xcb_get_extension_data(conn_, &xcb_screensaver_id);
        screensaver_ = ss != nullptr && ss->present;
    }
    ~X11Foreground() override {
        if (conn_ != nullptr) xcb_disconnect(conn_);
        if (a11y_ != nullptr) g_object_unref(a11y_);
        if (session_ != nullptr) g_object_unref(session_);
    }

    std::optional<ForegroundWindow> foreground_window() override {
        if (conn_ == nullptr || root_ == 0 || xcb_connection_has_error(conn_) != 0) return std::nullopt;
        const auto win = property_u32(root_, active_, XCB_ATOM_WINDOW);
        if (win.empty() || win[0] == 0) return std::nullopt;
        const xcb_window_t w = win[0];
        // Asked once a second: the window's questions go out together, one round trip for all,
        // and every reply is taken before any early return.
        const WindowCookies asked = ask_about(w);
        const auto pid = pid_of(asked);
        const std::string window_class = class_of(asked.wm_class);
        const auto types = property_u32(asked.type);
        const auto states = property_u32(asked.state);
        if (!pid) return std::nullopt;
        auto exe = exe_of(*pid);
        if (!exe) return std::nullopt;
        ForegroundWindow out;
        out.exe_path = std::move(*exe);
        out.exe_stem = stem_of(out.exe_path);
        out.window_class = window_class;
        out.pid = *pid;
        out.handle = w;
        for (xcb_atom_t t : types) {
            bool found = false;
            for (const auto& [a, name] : types_)
                if (a != XCB_NONE && a == t) {
                    out.type = name;
                    found = true;
                }
            if (found) break;
        }
        for (xcb_atom_t s : states)
            if (s != XCB_NONE && s == fullscreen_) out.fullscreen = true;
        // Full screen counts only for another process's window.
        if (out.pid == static_cast<uint32_t>(::getpid())) out.fullscreen = false;
        return out;
    }

    uint32_t idle_seconds() override {
        if (wayland_) return mutter_idle();
        if (conn_ == nullptr || !screensaver_) return 0;
        Freed<xcb_screensaver_query_info_reply_t> r{
            xcb_screensaver_query_info_reply(conn_, xcb_screensaver_query_info(conn_, root_), nullptr)};
        return r ? r->ms_since_user_input / 1000 : 0;
    }

    bool init_address_reader() override {
        GError* error = nullptr;
        session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (session_ == nullptr) {
            g_clear_error(&error);
            return false;
        }
        GVariant* v = g_dbus_connection_call_sync(session_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallMs, nullptr, &error);
        if (v == nullptr) {
            g_clear_error(&error);
            return false;
        }
        const char* address = nullptr;
        g_variant_get(v, "(&s)", &address);
        // A connection of our own: the shared one belongs to GTK's main loop.
        a11y_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_variant_unref(v);
        if (a11y_ == nullptr) {
            g_clear_error(&error);
            return false;
        }
        return true;
    }

    std::optional<std::string> browser_address(const ForegroundWindow& window) override {
        if (a11y_ == nullptr || window.pid == 0) return std::nullopt;
        const Ref root{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
        for (const Ref& app : children_of(a11y_, root)) {
            if (pid_of_bus_name(app.bus) != window.pid) continue;
            for (const Ref& frame : children_of(a11y_, app)) {
                if (!is_active(a11y_, frame)) continue;
                AtspiTree tree(a11y_, frame);
                auto bar = find_address_bar(tree, 0);
                if (!bar) return std::nullopt;
                GVariant* v = call(a11y_, tree.ref(*bar), "org.a11y.atspi.Text", "GetText",
                                   g_variant_new("(ii)", 0, -1), "(s)");
                if (v == nullptr) return std::nullopt;
                const char* text = nullptr;
                g_variant_get(v, "(&s)", &text);
                std::string out = text != nullptr ? text : "";
                g_variant_unref(v);
                if (out.empty()) return std::nullopt;
                return out;
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> limits() const override {
        if (!wayland_) return {};
        return {"окно переднего плана не читается: сеанс Wayland показывает только окна X11"};
    }

private:
    xcb_atom_t atom(const char* name) { return intern_atom(conn_, name); }

    std::vector<uint32_t> property_u32(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        return platform::property_u32(conn_, w, prop, type);
    }

    // The requests about one window, sent before any reply is awaited.
    struct WindowCookies {
        std::optional<xcb_res_query_client_ids_cookie_t> client;
        xcb_get_property_cookie_t pid, wm_class, type, state;
    };
    WindowCookies ask_about(xcb_window_t w) {
        WindowCookies c;
        if (res_) {
            const ClientIdFilter filter{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            c.client = xcb_res_query_client_ids(conn_, 1, &filter);
        }
        c.pid = xcb_get_property(conn_, 0, w, pid_, XCB_ATOM_CARDINAL, 0, 64);
        c.wm_class = xcb_get_property(conn_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        c.type = xcb_get_property(conn_, 0, w, type_, XCB_ATOM_ATOM, 0, 64);
        c.state = xcb_get_property(conn_, 0, w, state_, XCB_ATOM_ATOM, 0, 64);
        return c;
    }

    std::vector<uint32_t> property_u32(xcb_get_property_cookie_t cookie) { return property_u32_reply(conn_, cookie); }

    std::string class_of(xcb_get_property_cookie_t cookie) {
        Freed<xcb_get_property_reply_t> r{xcb_get_property_reply(conn_, cookie, nullptr)};
        if (!r || r->format != 8) return {};
        const char* data = static_cast<const char*>(xcb_get_property_value(r.p));
        const std::string_view all(data, static_cast<size_t>(xcb_get_property_value_length(r.p)));
        // "instance\0class\0": the class half.
        const size_t nul = all.find('\0');
        if (nul == std::string_view::npos) return {};
        std::string_view cls = all.substr(nul + 1);
        if (size_t end = cls.find('\0'); end != std::string_view::npos) cls = cls.substr(0, end);
        return std::string(cls);
    }

    // The server knows which client made the window; the window's own word only when it cannot tell.
    std::optional<uint32_t> pid_of(const WindowCookies& asked) {
        std::optional<uint32_t> from_server;
        if (asked.client) {
            Freed<xcb_res_query_client_ids_reply_t> r{xcb_res_query_client_ids_reply(conn_, *asked.client, nullptr)};
            if (r) {
                for (auto it = xcb_res_query_client_ids_ids_iterator(r.p); it.rem > 0; xcb_res_client_id_value_next(&it)) {
                    const auto& [client, length] = *it.data;
                    if ((client.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 || length < 4) continue;
                    const uint32_t pid = *xcb_res_client_id_value_value(it.data);
                    if (pid != 0) {
                        from_server = pid;
                        break;
                    }
                }
            }
        }
        const auto pid = property_u32(asked.pid);
        if (from_server) return from_server;
        if (!pid.empty() && pid[0] != 0) return pid[0];
        return std::nullopt;
    }

    std::optional<uint32_t> pid_of_bus_name(const std::string& name) {
        GVariant* v = g_dbus_connection_call_sync(a11y_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr);
        if (v == nullptr) return std::nullopt;
        uint32_t pid = 0;
        g_variant_get(v, "(u)", &pid);
        g_variant_unref(v);
        return pid;
    }

    uint32_t mutter_idle() {
        if (session_ == nullptr) session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (session_ == nullptr) return 0;
        GVariant* v = g_dbus_connection_call_sync(session_, "org.gnome.Mutter.IdleMonitor",
                                                  "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
                                                  "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallMs, nullptr, nullptr);
        if (v == nullptr) return 0;
        uint64_t ms = 0;
        g_variant_get(v, "(t)", &ms);
        g_variant_unref(v);
        return static_cast<uint32_t>(std::min<uint64_t>(ms / 1000, UINT32_MAX));
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t active_ = XCB_NONE, pid_ = XCB_NONE, type_ = XCB_NONE, state_ = XCB_NONE, fullscreen_ = XCB_NONE;
    std::vector<std::pair<xcb_atom_t, std::string>> types_;
    bool res_ = false, screensaver_ = false, wayland_ = false;
    GDBusConnection* session_ = nullptr;
    GDBusConnection* a11y_ = nullptr;
};

}  // namespace

std::unique_ptr<Foreground> make_x11_foreground() { return std::make_unique<X11Foreground>(); }

}  // namespace orvane::platform
