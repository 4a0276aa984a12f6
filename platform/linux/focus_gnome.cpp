// GNOME Shell has no protocol that names the window in front, so the program ships a Shell
// extension of its own that answers on the session bus. The shell loads a newly installed
// extension only at the next login under Wayland, and only once it is enabled: until then the
// source says what to run, and asks again now and then.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <gio/gio.h>

#include "platform/linux/compositor_focus.hpp"
#include "platform/linux/compositor_texts.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kShellCallMs = 500;
constexpr gint64 kRetryUs = 10'000'000;  // how often a missing extension is looked for again
constexpr size_t kShellMaxText = 256;
constexpr double kStateEnabled = 1;

std::string text_of(std::string_view path) {
    std::ifstream in{std::string(path)};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes through a temporary name, so the shell never reads half a file.
bool write_whole(const fs::path& file, std::string_view content) {
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(content.data(), static_cast<std::streamsize>(content.size()))) return false;
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    return !ec;
}

std::vector<fs::path> system_data_dirs() {
    std::vector<fs::path> out;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view all = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = std::min(all.find(':', start), all.size());
        if (end > start && all[start] == '/') out.emplace_back(std::string(all.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

fs::path user_data_dir() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') return data_home;
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".local/share";
}

class GnomeFocus final : public CompositorFocus {
public:
    GnomeFocus() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus_ == nullptr) {
            limits_.push_back("окно переднего плана: сессионная шина недоступна, GNOME Shell не спросить");
            return;
        }
        major_ = shell_major();
        if (major_ == 0) {
            limits_.push_back("окно переднего плана: GNOME Shell не ответил на сессионной шине");
            return;
        }
        install();
        answers_ = ask().has_value();
        asked_at_ = g_get_monotonic_time();
        if (!answers_) explain();
    }
    ~GnomeFocus() override {
        if (bus_ != nullptr) g_object_unref(bus_);
    }

    std::string name() const override { return "GNOME Shell " + std::to_string(major_) + " (расширение " + std::string(kGnomeExtensionUuid) + ")"; }

    bool available() override {
        if (bus_ == nullptr || major_ == 0) return false;
        if (!answers_ && g_get_monotonic_time() - asked_at_ >= kRetryUs) {
            asked_at_ = g_get_monotonic_time();
            answers_ = ask().has_value();
        }
        return answers_;
    }

    std::optional<CompositorWindow> focused() override {
        if (!available()) return std::nullopt;
        auto answer = ask();
        if (!answer) {
            // The shell restarted or the extension was switched off: looked for again later.
            answers_ = false;
            asked_at_ = g_get_monotonic_time();
            return std::nullopt;
        }
        return *answer;
    }

    bool activate(uint64_t handle) override {
        if (bus_ == nullptr || handle == 0) return false;
        GVariant* v = g_dbus_connection_call_sync(bus_, "app.orvane.Shell", "/app/orvane/Shell", "app.orvane.Shell", "Activate",
                                                  g_variant_new("(t)", static_cast<guint64>(handle)), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kShellCallMs, nullptr, nullptr);
        if (v == nullptr) return false;
        gboolean done = FALSE;
        g_variant_get(v, "(b)", &done);
        g_variant_unref(v);
        return done != FALSE;
    }

    std::vector<std::string> limits() const override { return limits_; }

    std::optional<std::string> setup_command() const override {
        if (!setup_needed_) return std::nullopt;
        return "gnome-extensions enable " + std::string(kGnomeExtensionUuid);
    }

private:
    // The answer's shape is checked by the bus against the type asked for; what is in it is
    // still another program's word: bounded, and a window with nothing to name it is none.
    std::optional<std::optional<CompositorWindow>> ask() {
        GError* error = nullptr;
        GVariant* v = g_dbus_connection_call_sync(bus_, "app.orvane.Shell", "/app/orvane/Shell", "app.orvane.Shell",
                                                  "FocusedWindow", nullptr, G_VARIANT_TYPE("(btussssbu)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kShellCallMs, nullptr, &error);
        if (v == nullptr) {
            g_clear_error(&error);
            return std::nullopt;
        }
        gboolean found = FALSE, fullscreen = FALSE;
        guint64 id = 0;
        guint32 pid = 0, client_type = 0;
        const char *wm_class = nullptr, *app_id = nullptr, *sandboxed = nullptr, *type = nullptr;
        g_variant_get(v, "(bt&u&s&s&s&sbu)", &found, &id, &pid, &wm_class, &app_id, &sandboxed, &type, &fullscreen,
                      &client_type);
        std::optional<CompositorWindow> out;
        auto bounded = [](const char* s) { return std::string(s, strnlen(s, kShellMaxText)); };
        if (found != FALSE) {
            CompositorWindow w;
            w.handle = id;
            w.pid = pid;
            w.window_class = bounded(wm_class);
            // The sandbox's id names the program a Flatpak runs; GTK's its application.
            w.app_id = *sandboxed != '\0' ? bounded(sandboxed) : *app_id != '\0' ? bounded(app_id) : w.window_class;
            const std::string_view t = type;
            if (t == "dock" || t == "notification" || t == "popup_menu" || t == "dropdown_menu" || t == "desktop")
                w.type = std::string(t);
            w.fullscreen = fullscreen != FALSE;
            w.xwayland = client_type == 1;
            if (w.pid != 0 || !w.app_id.empty()) out = std::move(w);
        }
        g_variant_unref(v);
        return out;
    }

    unsigned shell_major() {
        GVariant* v = g_dbus_connection_call_sync(bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kShellCallMs, nullptr, nullptr);
        if (v == nullptr) return 0;
        GVariant* inner = nullptr;
        g_variant_get(v, "(v)", &inner);
        unsigned major = 0;
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) major = static_cast<unsigned>(std::atoi(g_variant_get_string(inner, nullptr)));
        g_variant_unref(inner);
        g_variant_unref(v);
        return major;
    }

    // The package puts the plain-script form into the system's folder; a copy run from the build,
    // or a shell that loads only modules, gets the right form in the user's folder.
    void install() {
        const bool modules = major_ >= 45;
        const std::string_view script = modules ? kGnomeExtension45 : kGnomeExtension43;
        for (const fs::path& dir : system_data_dirs()) {
            const fs::path js = dir / "gnome-shell/extensions" / std::string(kGnomeExtensionUuid) / "extension.js";
            std::error_code ec;
            if (!fs::exists(js, ec)) continue;
            const bool is_module = text_of(js.string()).find("export default") != std::string::npos;
            if (is_module == modules) return;
        }
        const fs::path folder = user_data_dir() / "gnome-shell/extensions" / std::string(kGnomeExtensionUuid);
        if (text_of((folder / "extension.js").string()) == script && text_of((folder / "metadata.json").string()) == kGnomeExtensionMetadata)
            return;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !write_whole(folder / "metadata.json", kGnomeExtensionMetadata) || !write_whole(folder / "extension.js", script))
            limits_.push_back("окно переднего плана: расширение GNOME Shell не записалось в " + folder.string());
        else
            installed_now_ = true;
    }

    // What the shell knows of the extension decides what the user is told to do.
    void explain() {
        GVariant* v = g_dbus_connection_call_sync(bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                                                  "GetExtensionInfo", g_variant_new("(s)", kGnomeExtensionUuid.data()),
                                                  G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kShellCallMs, nullptr,
                                                  nullptr);
        bool known = false;
        double state = 0;
        if (v != nullptr) {
            GVariant* dict = g_variant_get_child_value(v, 0);
            known = g_variant_n_children(dict) > 0;
            g_variant_lookup(dict, "state", "d", &state);
            g_variant_unref(dict);
            g_variant_unref(v);
        }
        const std::string command = "gnome-extensions enable " + std::string(kGnomeExtensionUuid);
        if (!known || installed_now_)
            limits_.push_back("окно переднего плана: расширение GNOME Shell установлено, но ещё не загружено; выполните «" +
                              command + "» и войдите в сеанс заново");
        else if (state != kStateEnabled)
            limits_.push_back("окно переднего плана: расширение GNOME Shell выключено; выполните «" + command + "»");
        else
            limits_.push_back("окно переднего плана: расширение GNOME Shell включено, но не отвечает; войдите в сеанс заново");
        setup_needed_ = true;
    }

    GDBusConnection* bus_ = nullptr;
    unsigned major_ = 0;
    bool answers_ = false, installed_now_ = false, setup_needed_ = false;
    gint64 asked_at_ = 0;
    std::vector<std::string> limits_;
};

}  // namespace

std::unique_ptr<CompositorFocus> make_gnome_focus() { return std::make_unique<GnomeFocus>(); }

}  // namespace orvane::platform
