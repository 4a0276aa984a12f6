// GNOME Shell has no protocol that names the window in front, so the program ships a Shell
// extension of its own that answers on the session bus. The shell loads a newly installed
// extension only at the next login under Wayland, and runs it only once it is enabled: until
// then the source says what to do, and asks again now and then.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include <gio/gio.h>

#include "platform/file_write.hpp"
#include "platform/linux/foreground/bus_name.hpp"
#include "platform/linux/foreground/compositor_focus.hpp"
#include "platform/linux/foreground/compositor_texts.hpp"
#include "platform/linux/foreground/focus_gnome.hpp"
#include "platform/paths.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kShellCallMs = 500;
constexpr int kMutterCallMs = 500;
// The calls made once at start may meet a shell still busy with its own start.
constexpr int kShellStartCallMs = 3000;
constexpr gint64 kRetryUs = 10'000'000;  // how often a missing shell or extension is looked for again
// The extension's ExtensionState values (the same from 43 on).
constexpr double kStateEnabled = 1, kStateError = 3, kStateOutOfDate = 4;

// At most `bytes` of a UTF-8 text, never ending inside a letter.
std::string utf8_prefix(const char* text, size_t bytes) {
    size_t n = strnlen(text, bytes + 1);
    if (n > bytes) {
        n = bytes;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    return {text, n};
}

std::string text_of(std::string_view path) {
    std::ifstream in{std::string(path)};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GnomeFocus final : public CompositorFocus {
public:
    GnomeFocus() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus_ == nullptr) {
            limits_.push_back("окно переднего плана: сессионная шина недоступна, GNOME Shell не спросить");
            return;
        }
        asked_at_ = g_get_monotonic_time();
        major_ = shell_major(kShellStartCallMs);
        if (major_ != 0) shell_ = bus_name_owner(bus_, "org.gnome.Shell", kShellStartCallMs);
        if (major_ == 0 || shell_.empty()) {
            major_ = 0;
            limits_.push_back("окно переднего плана: GNOME Shell не ответил на сессионной шине; спрашивается снова раз в 10 секунд");
            return;
        }
        install();
        answers_ = ask(kShellStartCallMs).answered;
        if (!answers_)
            if (std::string line = explain(); !line.empty()) limits_.push_back(std::move(line));
    }
    ~GnomeFocus() override {
        if (bus_ != nullptr) g_object_unref(bus_);
    }

    std::string name() const override {
        return "GNOME Shell" + (major_ != 0 ? " " + std::to_string(major_) : std::string()) + " (расширение " +
               std::string(kGnomeExtensionUuid) + ")";
    }

    bool available() override {
        if (bus_ == nullptr) return false;
        if (!answers_ && g_get_monotonic_time() - asked_at_ >= kRetryUs) {
            asked_at_ = g_get_monotonic_time();
            // A shell that was not up at start gets its extension once it answers; a restarted
            // one is another connection, asked by its own name again.
            if (major_ == 0 && (major_ = shell_major(kShellCallMs)) != 0) install();
            if (major_ != 0) shell_ = bus_name_owner(bus_, "org.gnome.Shell", kShellCallMs);
            if (!shell_.empty()) answers_ = ask(kShellCallMs).answered;
            if (answers_) say("окно переднего плана: расширение GNOME Shell отвечает");
        }
        return answers_;
    }

    std::optional<CompositorWindow> focused() override {
        if (!available()) return std::nullopt;
        Answer answer = ask(kShellCallMs);
        if (!answer.answered && !answer.timed_out) {
            // The shell restarted or the extension was switched off: looked for again later. A
            // shell too busy to answer in time is only this tick's loss.
            answers_ = false;
            asked_at_ = g_get_monotonic_time();
            // The same shell without the extension: the user must act, and is told how (the
            // bell, through setup_command). A new shell loads the enabled extension itself.
            std::string line;
            if (bus_name_owner(bus_, "org.gnome.Shell", kShellCallMs) == shell_) line = explain();
            say(line.empty() ? "окно переднего плана: расширение GNOME Shell не отвечает; спрашивается снова раз в 10 секунд" : line);
        }
        return std::move(answer.window);
    }

    bool activate(uint64_t handle) override {
        if (handle == 0) return false;
        return call_done("Activate", g_variant_new("(t)", static_cast<guint64>(handle)));
    }

    bool activate_x11(uint32_t xid) override {
        if (xid == 0) return false;
        return call_done("ActivateX11", g_variant_new("(u)", static_cast<guint32>(xid)));
    }

    std::vector<std::string> limits() const override { return limits_; }

    std::optional<std::string> setup_command() const override { return answers_ ? std::nullopt : setup_; }

    std::vector<std::string> take_news() override { return std::exchange(news_, {}); }

    // Seconds since the last input as Mutter counts them, whether or not the extension answers;
    // 0 when Mutter does not.
    uint32_t idle_seconds() override {
        if (bus_ == nullptr) return 0;
        GVariant* v = g_dbus_connection_call_sync(bus_, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                                  "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kMutterCallMs, nullptr, nullptr);
        if (v == nullptr) return 0;
        uint64_t ms = 0;
        g_variant_get(v, "(t)", &ms);
        g_variant_unref(v);
        return static_cast<uint32_t>(std::min<uint64_t>(ms / 1000, UINT32_MAX));
    }

private:
    struct Answer {
        bool answered = false;   // the extension answered, in the shape asked for
        bool timed_out = false;  // it is there, but did not answer in time
        std::optional<CompositorWindow> window;
    };
    // One of the extension's methods that answers whether it did what was asked.
    bool call_done(const char* method, GVariant* args) {
        if (bus_ == nullptr || shell_.empty()) {
            g_variant_unref(g_variant_ref_sink(args));
            return false;
        }
        GVariant* v = g_dbus_connection_call_sync(bus_, shell_.c_str(), "/app/orvane/Shell", "app.orvane.Shell", method, args,
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kShellCallMs, nullptr,
                                                  nullptr);
        if (v == nullptr) return false;
        gboolean done = FALSE;
        g_variant_get(v, "(b)", &done);
        g_variant_unref(v);
        return done != FALSE;
    }

    Answer ask(int timeout_ms) {
        // Asked of the shell's own connection, never of whoever holds the extension's name: the
        // extension exports its object there, and no other process can answer for it.
        Answer a;
        if (shell_.empty()) return a;
        GError* error = nullptr;
        GVariant* v = g_dbus_connection_call_sync(bus_, shell_.c_str(), "/app/orvane/Shell", "app.orvane.Shell",
                                                  "FocusedWindow", nullptr, G_VARIANT_TYPE("(btussssbuiiii)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
        if (v == nullptr) {
            a.timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
            g_clear_error(&error);
            return a;
        }
        a.answered = true;
        a.window = decode_shell_window(v);
        g_variant_unref(v);
        return a;
    }

    // One of the shell's properties; none when the shell does not answer or the value is of another type.
    GVariant* shell_property(const char* interface, const char* name, const GVariantType* type, int timeout_ms) {
        GVariant* v = g_dbus_connection_call_sync(bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, nullptr);
        if (v == nullptr) return nullptr;
        GVariant* inner = nullptr;
        g_variant_get(v, "(v)", &inner);
        g_variant_unref(v);
        if (!g_variant_is_of_type(inner, type)) {
            g_variant_unref(inner);
            return nullptr;
        }
        return inner;
    }

    // Said once for each change of state, not every time it is seen again.
    void say(std::string line) {
        if (line == said_) return;
        said_ = line;
        news_.push_back(std::move(line));
    }

    unsigned shell_major(int timeout_ms) {
        GVariant* v = shell_property("org.gnome.Shell", "ShellVersion", G_VARIANT_TYPE_STRING, timeout_ms);
        if (v == nullptr) return 0;
        // "43.9", "46.beta": the number before the first dot, and only a plausible one.
        const char* text = g_variant_get_string(v, nullptr);
        unsigned major = 0;
        for (const char* c = text; *c >= '0' && *c <= '9' && major < 1000; ++c) major = major * 10 + static_cast<unsigned>(*c - '0');
        g_variant_unref(v);
        return major < 1000 ? major : 0;
    }

    // The package puts the plain-script form into the system's folder; a copy run from the build,
    // or a shell that loads only modules, gets the right form in the user's folder. The user's
    // copy, once there, is kept current even beside the system's: the shell prefers it.
    void install() {
        const bool modules = major_ >= 45;
        const std::string_view script = modules ? kGnomeExtension45 : kGnomeExtension43;
        const fs::path extension = fs::path("gnome-shell/extensions") / std::string(kGnomeExtensionUuid);
        const std::optional<fs::path> data_home = env_data_home();
        std::error_code ec;
        if (!data_home || !fs::exists(*data_home / extension, ec))
            for (const fs::path& dir : env_data_dirs()) {
                const fs::path js = dir / extension / "extension.js";
                if (!fs::exists(js, ec)) continue;
                const bool is_module = text_of(js.string()).find("export default") != std::string::npos;
                if (is_module == modules) return;
            }
        // Never under the working folder, where no shell would look.
        if (!data_home) {
            limits_.push_back("окно переднего плана: расширение GNOME Shell не записалось: не заданы XDG_DATA_HOME и HOME");
            install_failed_ = true;
            return;
        }
        const fs::path folder = *data_home / extension;
        if (text_of((folder / "extension.js").string()) == script && text_of((folder / "metadata.json").string()) == kGnomeExtensionMetadata)
            return;
        // Each file whole or not at all, so the shell never reads half of one.
        fs::create_directories(folder, ec);
        for (const auto& [name, text] : {std::pair{"metadata.json", kGnomeExtensionMetadata}, std::pair{"extension.js", script}}) {
            if (ec) break;
            if (auto written = write_file_atomically(folder / name, text); !written) ec = written.error();
        }
        if (ec) {
            limits_.push_back("окно переднего плана: расширение GNOME Shell не записалось в " + folder.string() + ": " + ec.message());
            install_failed_ = true;
        } else {
            installed_now_ = true;
        }
    }

    // What the shell knows of the extension decides what the user is told to do; the command is
    // offered only where running it helps.
    // Sets the command the user is to run, and answers the line that says what to do.
    std::string explain() {
        setup_.reset();
        GVariant* v = g_dbus_connection_call_sync(bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                                                  "GetExtensionInfo", g_variant_new("(s)", kGnomeExtensionUuid.data()),
                                                  G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kShellStartCallMs,
                                                  nullptr, nullptr);
        bool known = false;
        double state = 0;
        std::string error;
        if (v != nullptr) {
            GVariant* dict = g_variant_get_child_value(v, 0);
            known = g_variant_n_children(dict) > 0;
            g_variant_lookup(dict, "state", "d", &state);
            const char* text = nullptr;
            if (g_variant_lookup(dict, "error", "&s", &text)) error = utf8_prefix(text, 200);
            g_variant_unref(dict);
            g_variant_unref(v);
        }
        // Nothing is there to load or enable: the failed write's line says all there is.
        if (!known && install_failed_) return {};
        // With the user's extensions switched off as a whole, enabling this one is not enough.
        bool user_extensions = true;
        if (GVariant* on = shell_property("org.gnome.Shell.Extensions", "UserExtensionsEnabled", G_VARIANT_TYPE_BOOLEAN,
                                          kShellStartCallMs)) {
            user_extensions = g_variant_get_boolean(on) != FALSE;
            g_variant_unref(on);
        }
        const std::string command = std::string(user_extensions ? "" : "gsettings set org.gnome.shell disable-user-extensions false && ") +
                                    "gnome-extensions enable " + std::string(kGnomeExtensionUuid);
        const std::string head = "окно переднего плана: расширение GNOME Shell ";
        if (!known || installed_now_) {
            // The running shell cannot enable what it has not loaded ("gnome-extensions enable"
            // refuses an extension it does not know): the command is for after the next login.
            setup_ = command;
            return head + "установлено и загрузится при следующем входе в сеанс: войдите заново и выполните «" + command + "»";
        } else if (state == kStateError) {
            return head + "не запустилось: " + (error.empty() ? "причина не сообщена" : error);
        } else if (state == kStateOutOfDate) {
            return head + "не подходит к GNOME Shell " + std::to_string(major_);
        } else if (!user_extensions) {
            setup_ = command;
            return "окно переднего плана: расширения пользователя в GNOME Shell выключены; выполните «" + command + "»";
        } else if (state == kStateEnabled) {
            return head + "включено, но не отвечает; войдите в сеанс заново";
        } else {
            setup_ = command;
            return head + "выключено; выполните «" + command + "»";
        }
    }

    GDBusConnection* bus_ = nullptr;
    unsigned major_ = 0;
    bool answers_ = false, installed_now_ = false, install_failed_ = false;
    gint64 asked_at_ = 0;
    std::string shell_;  // the shell's unique name on the bus
    std::string said_;
    std::vector<std::string> limits_, news_;
    std::optional<std::string> setup_;
};

}  // namespace

std::optional<CompositorWindow> decode_shell_window(GVariant* answer) {
    if (answer == nullptr || !g_variant_is_of_type(answer, G_VARIANT_TYPE("(btussssbuiiii)"))) return std::nullopt;
    gboolean found = FALSE, fullscreen = FALSE;
    guint64 id = 0;
    guint32 pid = 0, client_type = 0;
    gint32 x = 0, y = 0, width = 0, height = 0;
    const char *wm_class = nullptr, *app_id = nullptr, *sandboxed = nullptr, *type = nullptr;
    g_variant_get(answer, "(btu&s&s&s&sbuiiii)", &found, &id, &pid, &wm_class, &app_id, &sandboxed, &type, &fullscreen,
                  &client_type, &x, &y, &width, &height);
    if (found == FALSE) return std::nullopt;
    // The strings are UTF-8 (the bus checks that); what is in them is still another program's
    // word. Out of bounds, the whole answer is refused rather than cut in the middle of a letter.
    for (const char* s : {wm_class, app_id, sandboxed, type})
        if (strnlen(s, kShellMaxText + 1) > kShellMaxText) return std::nullopt;
    if (pid > static_cast<guint32>(G_MAXINT32) || client_type > 1) return std::nullopt;
    // A frame no desktop has (a negative size, or one so far out that its edges would not fit an
    // int) is refused with the rest; an empty one, as of a window not laid out yet, is unknown.
    if (width < 0 || height < 0 || width > kShellMaxExtent || height > kShellMaxExtent || x < -kShellMaxExtent ||
        x > kShellMaxExtent || y < -kShellMaxExtent || y > kShellMaxExtent)
        return std::nullopt;
    if (width == 0 || height == 0) x = y = width = height = 0;
    CompositorWindow w;
    w.handle = id;
    w.pid = pid;
    w.window_class = wm_class;
    // The sandbox's id names the program a Flatpak runs; GTK's its application.
    w.app_id = *sandboxed != '\0' ? sandboxed : *app_id != '\0' ? app_id : w.window_class;
    const std::string_view t = type;
    if (t == "dock" || t == "notification" || t == "popup_menu" || t == "dropdown_menu" || t == "desktop") w.type = std::string(t);
    w.fullscreen = fullscreen != FALSE;
    w.xwayland = client_type == 1;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    // A window with nothing to name it is none.
    if (w.pid == 0 && w.app_id.empty()) return std::nullopt;
    return w;
}

std::unique_ptr<CompositorFocus> make_gnome_focus() { return std::make_unique<GnomeFocus>(); }

}  // namespace orvane::platform
