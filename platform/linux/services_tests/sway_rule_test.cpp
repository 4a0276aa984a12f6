// The mini window's rule under sway: the wlroots reader asks for it as it is made, of a stand-in
// for sway's IPC socket that answers late or never, and the session's reader lets the mini window
// map only once its start has asked.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/foreground/compositor_focus.hpp"
#include "platform/linux/foreground/foreground_session.hpp"
#include "platform/linux/foreground/wayland_session.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// No toplevel list and no idle protocol: only the IPC is left to the reader.
class BareSession final : public WaylandSession {
public:
    bool dispatch() override { return true; }
    bool has_toplevels() const override { return false; }
    std::optional<Toplevel> activated() const override { return std::nullopt; }
    bool activate(uint64_t) override { return false; }
    std::optional<uint32_t> idle_seconds() override { return std::nullopt; }
    std::string idle_protocol() const override { return ""; }
    bool idle_counts_input_only() const override { return false; }
};

// sway's IPC socket as far as a command goes: each request read is kept, and answered with
// success after `delay`, or never (the connection held until the end).
class LateSway {
public:
    explicit LateSway(std::optional<std::chrono::milliseconds> delay)
        : dir_(fs::temp_directory_path() / ("orvane-sway-" + std::to_string(::getpid()))), delay_(delay) {
        fs::create_directories(dir_);
        path_ = (dir_ / "ipc.sock").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0)
            ADD_FAILURE() << "no socket at " << path_;
        if (::pipe(stop_) != 0) ADD_FAILURE() << "no pipe";
        thread_ = std::thread([this] { serve(); });
    }
    ~LateSway() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        fs::remove_all(dir_);
    }
    const std::string& path() const { return path_; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    // Waits for `fd` or the end; false at the end.
    bool wait(int fd, int ms) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return ::poll(p, 2, ms) > 0 && (p[1].revents & POLLIN) == 0;
    }
    bool read_exactly(int fd, char* out, size_t n) {
        while (n > 0) {
            if (!wait(fd, -1)) return false;
            const ssize_t k = ::recv(fd, out, n, 0);
            if (k <= 0) return false;
            out += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    void serve() {
        while (wait(listener_, -1)) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            char head[14];
            uint32_t length = 0, type = 0;
            std::string body;
            if (read_exactly(fd, head, sizeof head)) {
                std::memcpy(&length, head + 6, 4);
                std::memcpy(&type, head + 10, 4);
                body.resize(length);
                if (read_exactly(fd, body.data(), length)) {
                    std::lock_guard lock(mu_);
                    requests_.push_back(body);
                }
            }
            // A sway that never answers holds the connection until the end.
            if (!wait(stop_[0], delay_ ? static_cast<int>(delay_->count()) : -1) && delay_) {
                const std::string reply = R"([{"success":true}])";
                const auto size = static_cast<uint32_t>(reply.size());
                std::memcpy(head + 6, &size, 4);
                std::memcpy(head + 10, &type, 4);
                (void)!::send(fd, head, sizeof head, MSG_NOSIGNAL);
                (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    fs::path dir_;
    std::string path_;
    std::optional<std::chrono::milliseconds> delay_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::mutex mu_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Sets environment variables for a test's time, and puts back what was there.
class Env {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~Env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A sway busy with the program's own start answers after the tick's quarter second: the reader
// waits for it as it is made, before the watcher can show the mini window. One that never answers
// is waited for a bounded time and said once.
TEST(SwayRule, TheStartWaitsForALateSway) {
    const std::string rule = "no_focus [pid=" + std::to_string(::getpid()) + " window_role=\"mini\"]";
    const std::string refused = "мини-окно: sway не принял no_focus; при показе оно может забрать фокус";
    struct Case {
        std::optional<std::chrono::milliseconds> delay;
        std::vector<std::string> news;
    } cases[] = {
        {std::chrono::milliseconds(700), {}},
        {std::nullopt, {refused}},
    };
    for (const Case& c : cases) {
        LateSway sway(c.delay);
        Env env;
        env.set("SWAYSOCK", sway.path().c_str());
        env.set("HYPRLAND_INSTANCE_SIGNATURE", nullptr);
        BareSession session;
        auto reader = make_wlroots_focus(session);
        EXPECT_EQ(sway.requests(), std::vector<std::string>{rule});
        EXPECT_EQ(reader->take_news(), c.news);
    }
}

// The session's reader lets the mini window map at once except under sway, where only once its
// start has asked for the rule (here with no compositor to ask at all), and where the role is to
// be written again.
TEST(SwayRule, TheMiniWindowWaitsForTheReadersStartUnderSwayAlone) {
    struct Case {
        const char* desktop;
        const char* swaysock;
        bool ready_before_start;
    } cases[] = {
        {"sway", "/nonexistent/sway-ipc.sock", false},
        {"sway", nullptr, true},
        {"KDE", "/nonexistent/sway-ipc.sock", true},
        {"GNOME", nullptr, true},
    };
    for (const Case& c : cases) {
        Env env;
        env.set("XDG_SESSION_TYPE", "wayland");
        env.set("WAYLAND_DISPLAY", "orvane-no-such-display");
        env.set("XDG_CURRENT_DESKTOP", c.desktop);
        env.set("SWAYSOCK", c.swaysock);
        env.set("HYPRLAND_INSTANCE_SIGNATURE", nullptr);
        env.set("DISPLAY", nullptr);
        auto reader = make_desktop_foreground();
        EXPECT_EQ(reader->mini_window_ready(), c.ready_before_start) << c.desktop;
        EXPECT_EQ(reader->mini_role_written_late(), !c.ready_before_start) << c.desktop;
        if (c.ready_before_start) continue;
        reader->start();
        EXPECT_TRUE(reader->mini_window_ready()) << c.desktop;
    }
}

}  // namespace
}  // namespace orvane::platform
