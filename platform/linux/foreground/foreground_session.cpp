#include "platform/linux/foreground/foreground_session.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "core/rules.hpp"
#include "platform/linux/foreground/atspi_address.hpp"
#include "platform/linux/foreground/compositor_focus.hpp"
#include "platform/linux/foreground/foreground_x11.hpp"
#include "platform/linux/foreground/wayland_session.hpp"

namespace orvane::platform {
namespace {

// sway's IPC is where the mini window's rule is asked for.
bool sway_ipc_named() {
    const char* sock = std::getenv("SWAYSOCK");
    return sock != nullptr && *sock != '\0';
}

bool has_word(std::string_view list, std::string_view word) {
    // XDG_CURRENT_DESKTOP is a colon-separated list: "ubuntu:GNOME", "KDE".
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        std::string_view item = list.substr(start, end - start);
        if (item.size() == word.size()) {
            bool same = true;
            for (size_t i = 0; i < item.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(item[i])) != word[i]) same = false;
            if (same) return true;
        }
        start = end + 1;
    }
    return false;
}

class WaylandForeground final : public Foreground {
public:
    explicit WaylandForeground(SessionKind kind)
        : kind_(std::move(kind)), sway_(kind_.desktop == "wlroots" && sway_ipc_named()), mini_ready_(!sway_) {}

    void start() override {
        std::lock_guard lock(mu_);
        start_locked();
    }

    void start_locked() {
        if (started_) return;
        started_ = true;
        session_ = WaylandSession::connect();
        if (kind_.desktop == "gnome") source_ = make_gnome_focus();
        else if (kind_.desktop == "kde") source_ = make_kwin_focus(session_.get());
        else if (session_ && (kind_.desktop == "wlroots" || session_->has_toplevels())) source_ = make_wlroots_focus(*session_);
        x11_ = make_x11_foreground();
        if (source_) {
            for (std::string& line : source_->limits()) limits_.push_back(std::move(line));
            limits_.push_back("окно переднего плана: Wayland, " + source_->name() +
                              (source_->available() ? "" : " не отвечает; читаются только окна X11"));
        } else {
            limits_.push_back("окно переднего плана: Wayland без известного композитора (искались GNOME Shell, KWin, wlroots); "
                              "читаются только окна X11");
        }
        // The overlay's keyboard grab is XWayland's: it holds X11 windows only.
        limits_.push_back("блок переключения окон: под Wayland сочетания композитора (Alt+Tab, Super) не блокируются; "
                          "оверлей держит клавиатуру, пока он в фокусе");
        if (!source_) idle_ = SessionIdle(session_.get());
        if (std::optional<std::string> line = source_ ? source_->idle_limit() : idle_.limit()) limits_.push_back(std::move(*line));
        // sway's reader asked for the mini window's rule as it was made, and waited for the answer.
        mini_ready_ = true;
    }

    // The watcher's thread reads once a second; the overlay reads and activates from the main one.
    std::optional<ForegroundWindow> foreground_window() override {
        std::lock_guard lock(mu_);
        if (!started_) start_locked();
        if (source_) {
            const bool up = source_->available();
            for (const std::string& line : source_->take_news()) std::cerr << line << '\n';
            if (!up) return x11_ ? x11_->foreground_window() : std::nullopt;
        }
        if (!source_) return x11_ ? x11_->foreground_window() : std::nullopt;
        auto w = source_->focused();
        for (const std::string& line : source_->take_news()) std::cerr << line << '\n';
        if (!w) return std::nullopt;
        // KWin knows an XWayland window's process only from _NET_WM_PID, which many X programs
        // never set: the X server knows its client, as in an X11 session. A source that cannot
        // tell XWayland windows (the toplevel list alone) takes the X server's word only for this
        // program's own window of the class the compositor names.
        if (pid_or_none(w->pid) == 0 && x11_)
            if (auto x = x11_->foreground_window();
                x && (w->xwayland || (x->pid == static_cast<uint32_t>(::getpid()) && x->window_class == w->app_id))) {
                x->handle = w->handle;
                x->x = w->x;
                x->y = w->y;
                x->width = w->width;
                x->height = w->height;
                return x;
            }
        return window_of_compositor(*w, static_cast<uint32_t>(::getpid()), lookup_);
    }

    uint32_t idle_seconds() override {
        std::lock_guard lock(mu_);
        if (!started_) start_locked();
        // Each desktop's source knows where its idle time is counted; without one, the own
        // connection's idle protocol is all there is.
        return source_ ? source_->idle_seconds() : idle_.seconds();
    }

    bool compositor_activation() override {
        std::lock_guard lock(mu_);
        if (!started_) start_locked();
        return source_ && source_->available();
    }

    bool activate_window(uint64_t handle) override {
        std::lock_guard lock(mu_);
        return source_ && source_->available() && source_->activate(handle);
    }

    bool activate_own_x11_window(uint32_t xid) override {
        std::lock_guard lock(mu_);
        return source_ && source_->available() && source_->activate_x11(xid);
    }

    // The address reader is the watcher's alone.
    bool init_address_reader() override { return atspi_.init(); }

    std::optional<std::string> browser_address(const ForegroundWindow& window) override {
        if (window.pid == 0) return std::nullopt;
        return atspi_.address(window.pid);
    }

    std::vector<std::string> limits() const override {
        std::lock_guard lock(mu_);
        return limits_;
    }

    std::optional<std::string> setup_command() const override {
        std::lock_guard lock(mu_);
        return source_ ? source_->setup_command() : std::nullopt;
    }

    bool mini_window_ready() const override { return mini_ready_; }
    bool mini_role_written_late() const override { return sway_; }

private:
    mutable std::mutex mu_;
    SessionKind kind_;
    bool started_ = false;
    std::unique_ptr<WaylandSession> session_;
    SessionIdle idle_;  // where no source is known
    std::unique_ptr<CompositorFocus> source_;
    std::unique_ptr<Foreground> x11_;
    const bool sway_;  // asked by the wlroots reader for the mini window's rule
    // Unset under sway until the start, read without the lock by the windows' thread.
    std::atomic<bool> mini_ready_;
    AtspiAddressReader atspi_;
    std::vector<std::string> limits_;
    ProgramLookup lookup_{exe_of, [](std::string_view id) { return program_of_app_id(id); }};
};

}  // namespace

std::optional<ForegroundWindow> window_of_compositor(const CompositorWindow& w, uint32_t own_pid, const ProgramLookup& lookup) {
    ForegroundWindow out;
    const uint32_t pid = pid_or_none(w.pid);
    if (pid != 0)
        if (auto exe = lookup.exe(pid)) out.exe_path = std::move(*exe);
    bool named = false;
    if (out.exe_path.empty()) {
        // The app id is the client's own word: a name for a program, at most, and never this one.
        if (!plain_app_id(w.app_id)) return std::nullopt;
        if (auto found = lookup.by_app_id(w.app_id); found && !core::is_own_process(*found)) out.exe_path = std::move(*found);
        else {
            out.exe_path = w.app_id;
            named = true;
        }
    }
    out.exe_stem = named ? out.exe_path : stem_of(out.exe_path);
    out.window_class = w.window_class.empty() ? w.app_id : w.window_class;
    out.type = w.type;
    out.fullscreen = w.fullscreen && (pid == 0 || pid != own_pid);
    out.pid = pid;
    out.handle = w.handle;
    out.x = w.x;
    out.y = w.y;
    out.width = w.width;
    out.height = w.height;
    return out;
}

SessionKind session_kind(const char* session_type, const char* wayland_display, const char* current_desktop,
                         const char* swaysock, const char* hyprland) {
    auto set = [](const char* s) { return s != nullptr && *s != '\0'; };
    SessionKind k;
    const std::string_view type = set(session_type) ? session_type : "";
    // A session that says it is X11 is read as one, even where a Wayland socket lingers.
    k.wayland = type == "wayland" || (type != "x11" && set(wayland_display));
    if (!k.wayland) return k;
    const std::string_view desktop = set(current_desktop) ? current_desktop : "";
    if (has_word(desktop, "gnome")) k.desktop = "gnome";
    else if (has_word(desktop, "kde")) k.desktop = "kde";
    else if (set(swaysock) || set(hyprland) || has_word(desktop, "sway") || has_word(desktop, "hyprland") ||
             has_word(desktop, "wlroots") || has_word(desktop, "river") || has_word(desktop, "labwc"))
        k.desktop = "wlroots";
    return k;
}

SessionKind session_kind_from_env() {
    return session_kind(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_CURRENT_DESKTOP"),
                        std::getenv("SWAYSOCK"), std::getenv("HYPRLAND_INSTANCE_SIGNATURE"));
}

std::unique_ptr<Foreground> make_desktop_foreground() {
    SessionKind kind = session_kind_from_env();
    if (!kind.wayland) return make_x11_foreground();
    return std::make_unique<WaylandForeground>(std::move(kind));
}

}  // namespace orvane::platform
