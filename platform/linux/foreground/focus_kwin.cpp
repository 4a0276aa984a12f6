// KWin tells a script which window it activates; the script, loaded over D-Bus at start and
// unloaded at exit, passes each one to the program on the session bus. Nothing is installed.
// The calls are taken only when the watcher asks, from a main context of this source's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <gio/gio.h>

#include "platform/linux/foreground/bus_name.hpp"
#include "platform/linux/foreground/compositor_focus.hpp"
#include "platform/linux/foreground/compositor_texts.hpp"
#include "platform/linux/foreground/wayland_session.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kKwinCallMs = 500;
constexpr size_t kKwinMaxText = 256;
constexpr size_t kKwinMaxHandles = 1024;
constexpr int64_t kKwinMaxCoordinate = 1'000'000;  // beyond any desktop's layout
constexpr size_t kKwinFields = 8;
constexpr const char* kService = "app.orvane.Focus";
constexpr const char* kPath = "/app/orvane/Focus";
constexpr const char* kPluginName = "app.orvane.focus";
constexpr const char* kActivatePlugin = "app.orvane.activate";
constexpr gint64 kKwinCheckUs = 900'000;    // how often whether the script is still loaded is asked
constexpr gint64 kKwinRetryUs = 5'000'000;  // how often a missing KWin or script is tried again

constexpr const char* kInterfaceXml = R"(<node>
  <interface name="app.orvane.Focus">
    <method name="Activated">
      <arg type="s" direction="in" name="id"/>
      <arg type="s" direction="in" name="pid"/>
      <arg type="s" direction="in" name="resource_class"/>
      <arg type="s" direction="in" name="desktop_file"/>
      <arg type="s" direction="in" name="type"/>
      <arg type="s" direction="in" name="fullscreen"/>
      <arg type="s" direction="in" name="x11_window"/>
      <arg type="s" direction="in" name="frame"/>
    </method>
  </interface>
</node>)";

std::optional<uint64_t> number(std::string_view s) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A coordinate of the frame: an optional minus and decimal digits, within the layout's bounds.
std::optional<int> coordinate(std::string_view s, bool may_be_negative) {
    const bool negative = may_be_negative && !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    const auto n = number(s);
    if (!n || *n > static_cast<uint64_t>(kKwinMaxCoordinate) || (negative && *n == 0)) return std::nullopt;
    return negative ? -static_cast<int>(*n) : static_cast<int>(*n);
}

// "x,y,width,height": four coordinates, the size not negative.
std::optional<std::array<int, 4>> frame_of(std::string_view s) {
    std::array<int, 4> out{};
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t comma = i + 1 < out.size() ? s.find(',') : s.size();
        if (comma == std::string_view::npos) return std::nullopt;
        const auto v = coordinate(s.substr(0, comma), i < 2);
        if (!v) return std::nullopt;
        out[i] = *v;
        s.remove_prefix(std::min(comma + 1, s.size()));
    }
    return out;
}

// KWin's window ids are UUIDs, braced in KWin 5: nothing else goes into a script's text.
bool uuid_text(std::string_view s) {
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A folder only this user can write into: the session's runtime folder where it is one, else a
// private folder made for this run (`made` then holds it, for removal).
fs::path private_dir(fs::path& made) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (xdg != nullptr && xdg[0] == '/' && ::lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0)
        return xdg;
    if (made.empty()) {
        std::string dir = (fs::temp_directory_path() / "orvane-kwin-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) return {};
        made = dir;
    }
    return made;
}

// The script's file, made anew: whatever the name held goes first (a link is removed, never
// followed), and the file is created only if nothing took the name meanwhile.
bool write_new_file(const fs::path& file, std::string_view text) {
    ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

class KwinFocus final : public CompositorFocus {
public:
    explicit KwinFocus(WaylandSession* session) : idle_(session) {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus_ == nullptr) {
            limits_.push_back("окно переднего плана: сессионная шина недоступна, KWin не спросить");
            return;
        }
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
        if (registration_ == 0 || !request_name()) {
            limits_.push_back("окно переднего плана: имя " + std::string(kService) + " на сессионной шине занято");
            return;
        }
        const fs::path dir = private_dir(made_dir_);
        if (dir.empty()) {
            limits_.push_back("окно переднего плана: нет папки, куда пишет только этот пользователь, для скрипта KWin");
            return;
        }
        script_ = dir / "app.orvane-kwin-focus.js";
        activate_script_ = dir / "app.orvane-kwin-activate.js";
        usable_ = true;
        checked_at_ = g_get_monotonic_time();
        if (!load_focus_script()) {
            limits_.push_back(said_.empty() ? "окно переднего плана: KWin не ответил на сессионной шине; спрашивается снова раз в 5 секунд"
                                            : said_);
            news_.clear();
        }
    }

    ~KwinFocus() override {
        if (loaded_) unload(kPluginName);
        std::error_code ec;
        for (const fs::path& file : {script_, activate_script_})
            if (!file.empty()) fs::remove(file, ec);
        if (!made_dir_.empty()) fs::remove(made_dir_, ec);
        if (bus_ != nullptr) {
            if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
            if (named_) call_bus("ReleaseName", g_variant_new("(s)", kService), "(u)");
            g_object_unref(bus_);
        }
        if (context_ != nullptr) g_main_context_unref(context_);
    }

    std::string name() const override { return "KWin (скрипт " + std::string(kPluginName) + ")"; }

    // KWin started after the program, restarted, or the script unloaded by another caller: the
    // script is loaded again, and until then no window is in front on its old word. Whether it is
    // loaded is asked once a second at most; a missing KWin is looked for every 5 seconds.
    bool available() override {
        if (!usable_) return false;
        const gint64 now = g_get_monotonic_time();
        if (loaded_ && now - checked_at_ >= kKwinCheckUs) {
            checked_at_ = now;
            if (!script_loaded()) {
                loaded_ = false;
                {
                    std::lock_guard lock(mu_);
                    current_.reset();
                }
                say("окно переднего плана: скрипт KWin выгружен или KWin перезапущен; загружается снова");
                retry_at_ = now;
            }
        }
        if (!loaded_ && now >= retry_at_) {
            retry_at_ = now + kKwinRetryUs;
            if (load_focus_script()) say("окно переднего плана: скрипт KWin загружен снова, окно читается");
        }
        return loaded_;
    }

    std::vector<std::string> take_news() override { return std::exchange(news_, {}); }

    std::optional<CompositorWindow> focused() override {
        if (!loaded_) return std::nullopt;
        while (g_main_context_iteration(context_, FALSE)) {
        }
        std::lock_guard lock(mu_);
        return current_;
    }

    bool activate(uint64_t handle) override {
        if (!loaded_) return false;
        std::string id;
        {
            std::lock_guard lock(mu_);
            if (current_ && current_->handle == handle) return true;
            for (const auto& [text, h] : handles_)
                if (h == handle) id = text;
        }
        if (id.empty() || !uuid_text(id)) return false;
        const std::string script =
            "(function () {\n"
            "    const id = \"" + id + "\";\n"
            "    const kwin6 = workspace.windowList !== undefined;\n"
            "    for (const w of (kwin6 ? workspace.windowList() : workspace.clientList()))\n"
            "        if (String(w.internalId) === id) {\n"
            "            if (kwin6) workspace.activeWindow = w; else workspace.activeClient = w;\n"
            "        }\n"
            "})();\n";
        return run_once(script, [this, handle] { return current_ && current_->handle == handle; });
    }

    // One of this program's own XWayland windows, found by its X11 id: only the number goes
    // into the script.
    bool activate_x11(uint32_t xid) override {
        if (!loaded_ || xid == 0) return false;
        {
            std::lock_guard lock(mu_);
            if (current_ && current_x11_ == xid) return true;
        }
        const std::string script =
            "(function () {\n"
            "    const xid = " + std::to_string(xid) + ";\n"
            "    const kwin6 = workspace.windowList !== undefined;\n"
            "    for (const w of (kwin6 ? workspace.windowList() : workspace.clientList()))\n"
            "        if (w.windowId === xid) {\n"
            "            if (kwin6) workspace.activeWindow = w; else workspace.activeClient = w;\n"
            "        }\n"
            "})();\n";
        return run_once(script, [this, xid] { return current_ && current_x11_ == xid; });
    }

    std::vector<std::string> limits() const override { return limits_; }

    // KWin's idle time is the session's own connection's, whether or not the script answers.
    uint32_t idle_seconds() override { return idle_.seconds(); }
    std::optional<std::string> idle_limit() const override { return idle_.limit(); }

private:
    // Runs a one-shot script and waits until `done` holds. The script runs after `start` has
    // answered: it is unloaded once the focus script has told of the window, or after the wait.
    template <class Done>
    bool run_once(const std::string& script, Done done) {
        unload(kActivatePlugin);
        const bool ok = load(activate_script_, kActivatePlugin, script) && wait_for(done);
        unload(kActivatePlugin);
        std::error_code ec;
        fs::remove(activate_script_, ec);
        return ok;
    }

    static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<KwinFocus*>(data);
        // Only KWin speaks for the windows; any other caller is refused.
        if (sender == nullptr || self->kwin_owner_ != sender || std::string_view(method) != "Activated") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "not KWin");
            return;
        }
        self->take(params);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Every field is text of a known form; a report with any other is no window.
    void take(GVariant* params) {
        const char* f[kKwinFields] = {};
        g_variant_get(params, "(&s&s&s&s&s&s&s&s)", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]);
        std::string_view id, pid, cls, desktop, type, full, x11, frame;
        std::string_view* into[kKwinFields] = {&id, &pid, &cls, &desktop, &type, &full, &x11, &frame};
        std::lock_guard lock(mu_);
        reported_ = true;
        current_.reset();
        current_x11_ = 0;
        for (size_t i = 0; i < kKwinFields; ++i) {
            const size_t n = strnlen(f[i], kKwinMaxText + 1);
            if (n > kKwinMaxText) return;
            *into[i] = std::string_view(f[i], n);
        }
        if (id.empty()) return;
        const auto pid_n = number(pid);
        const auto x11_n = number(x11);
        const bool known_type = type == "normal" || type == "dock" || type == "notification" || type == "popup_menu" ||
                                type == "dropdown_menu" || type == "desktop";
        if (!uuid_text(id) || !pid_n || !x11_n || *x11_n > UINT32_MAX || !known_type ||
            (full != "0" && full != "1"))
            return;
        const auto box = frame_of(frame);
        if (!box) return;
        CompositorWindow w;
        // Handles are kept for the windows seen lately; a long session's closed ones are let go.
        if (handles_.size() >= kKwinMaxHandles && handles_.count(std::string(id)) == 0) handles_.clear();
        auto [it, added] = handles_.try_emplace(std::string(id), next_handle_ + 1);
        if (added) ++next_handle_;
        w.handle = it->second;
        w.pid = pid_or_none(*pid_n);
        w.window_class = std::string(cls);
        w.app_id = std::string(desktop.empty() ? cls : desktop);
        w.type = std::string(type);
        w.fullscreen = full == "1";
        w.xwayland = *x11_n != 0;
        w.x = (*box)[0];
        w.y = (*box)[1];
        w.width = (*box)[2];
        w.height = (*box)[3];
        if (w.pid != 0 || !w.app_id.empty() || w.xwayland) {
            current_ = std::move(w);
            current_x11_ = static_cast<uint32_t>(*x11_n);
        }
    }

    // Runs this source's calls until `done` holds or the wait is over; whether it holds.
    template <class Done>
    bool wait_for(Done done) {
        const gint64 end = g_get_monotonic_time() + gint64{kKwinCallMs} * 1000;
        for (;;) {
            {
                std::lock_guard lock(mu_);
                if (done()) return true;
            }
            const gint64 left = end - g_get_monotonic_time();
            if (left <= 0) return false;
            GSource* timer = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
            g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(timer, context_);
            g_main_context_iteration(context_, TRUE);
            g_source_destroy(timer);
            g_source_unref(timer);
        }
    }

    GVariant* call_bus(const char* method, GVariant* args, const char* reply) {
        return g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                           args, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, kKwinCallMs, nullptr, nullptr);
    }

    bool request_name() {
        constexpr guint32 kDoNotQueue = 4, kPrimaryOwner = 1;
        GVariant* v = call_bus("RequestName", g_variant_new("(su)", kService, kDoNotQueue), "(u)");
        if (v == nullptr) return false;
        guint32 result = 0;
        g_variant_get(v, "(u)", &result);
        g_variant_unref(v);
        named_ = result == kPrimaryOwner;
        return named_;
    }

    // KWin by its own connection's name: once a window is reported, only that connection is believed.
    bool load_focus_script() {
        kwin_owner_ = bus_name_owner(bus_, "org.kde.KWin", kKwinCallMs);
        if (kwin_owner_.empty()) {
            say("окно переднего плана: KWin не отвечает на сессионной шине; спрашивается снова раз в 5 секунд");
            return false;
        }
        // A script left by a run that ended without its exit steps goes first.
        unload(kPluginName);
        {
            std::lock_guard lock(mu_);
            reported_ = false;
            current_.reset();
        }
        loaded_ = load(script_, kPluginName, kKwinFocusScript);
        if (!loaded_) {
            say("окно переднего плана: KWin не загрузил скрипт " + script_.string() + "; спрашивается снова раз в 5 секунд");
            return false;
        }
        checked_at_ = g_get_monotonic_time();
        // KWin reads and runs the script after `start` has answered; its first call names the
        // window in front, so the first reading waits for it.
        if (!wait_for([this] { return reported_; }))
            say("окно переднего плана: скрипт KWin не ответил за " + std::to_string(kKwinCallMs) + " мс");
        return true;
    }

    bool script_loaded() {
        GVariant* v = scripting("isScriptLoaded", g_variant_new("(s)", kPluginName), "(b)");
        if (v == nullptr) return false;
        gboolean on = FALSE;
        g_variant_get(v, "(b)", &on);
        g_variant_unref(v);
        return on != FALSE;
    }

    // Said once for each change of state.
    void say(std::string line) {
        if (line == said_) return;
        said_ = line;
        news_.push_back(std::move(line));
    }

    GVariant* scripting(const char* method, GVariant* args, const char* reply) {
        if (kwin_owner_.empty()) {
            if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
            return nullptr;
        }
        return g_dbus_connection_call_sync(bus_, kwin_owner_.c_str(), "/Scripting", "org.kde.kwin.Scripting", method, args,
                                           reply != nullptr ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                           kKwinCallMs, nullptr, nullptr);
    }

    bool load(const fs::path& file, const char* plugin, std::string_view text) {
        if (!write_new_file(file, text)) return false;
        GVariant* v = scripting("loadScript", g_variant_new("(ss)", file.c_str(), plugin), "(i)");
        if (v == nullptr) return false;
        gint32 id = -1;
        g_variant_get(v, "(i)", &id);
        g_variant_unref(v);
        if (id < 0) return false;
        if (GVariant* s = scripting("start", nullptr, nullptr)) {
            g_variant_unref(s);
            return true;
        }
        return false;
    }

    void unload(const char* plugin) {
        if (GVariant* v = scripting("unloadScript", g_variant_new("(s)", plugin), "(b)")) g_variant_unref(v);
    }

    GDBusConnection* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    guint registration_ = 0;
    bool named_ = false, loaded_ = false, reported_ = false, usable_ = false;
    gint64 checked_at_ = 0, retry_at_ = 0;
    fs::path made_dir_, activate_script_;
    std::string said_;
    std::vector<std::string> news_;
    uint64_t next_handle_ = 0;
    uint32_t current_x11_ = 0;  // the X11 id of the window in front; 0 a native one
    std::string kwin_owner_;
    fs::path script_;
    std::vector<std::string> limits_;
    std::mutex mu_;
    std::optional<CompositorWindow> current_;
    std::map<std::string, uint64_t> handles_;
    SessionIdle idle_;
};

}  // namespace

std::unique_ptr<CompositorFocus> make_kwin_focus(WaylandSession* session) { return std::make_unique<KwinFocus>(session); }

}  // namespace orvane::platform
