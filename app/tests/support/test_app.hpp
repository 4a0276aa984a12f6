// A context and an App over fakes for the app tests; the state opens a guest.db in a
// temporary data folder when asked.
#pragma once

#include <filesystem>
#include <memory>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ground/app.hpp"
#include "app/ground/context.hpp"
#include "app/shell/setup.hpp"
#include "app/tests/support/call_command.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_icons.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_notifier.hpp"
#include "platform/fake/fake_opener.hpp"
#include "platform/fake/fake_secret.hpp"
#include "platform/fake/fake_sound.hpp"
#include "platform/fake/fake_windows.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::testing {

inline std::filesystem::path temp_dir(const std::string& tag) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("orvane-" + tag + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

inline const AppContext& test_context() {
    static const AppContext* ctx = [] {
        auto* c = new AppContext;
        make_context(*c, AssetTables{});
        return c;
    }();
    return *ctx;
}

// The autostart entry is a real file: XDG_CONFIG_HOME points into the folder of the newest live
// TestApp, and once none is left back to what the process had; never at a folder removed.
class ConfigHomeInside {
public:
    explicit ConfigHomeInside(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (live().empty()) {
            const char* given = std::getenv("XDG_CONFIG_HOME");
            saved() = given ? std::optional<std::string>(given) : std::nullopt;
        }
        live().push_back(this);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    ~ConfigHomeInside() {
        std::erase(live(), this);
        if (!live().empty()) ::setenv("XDG_CONFIG_HOME", live().back()->folder_.c_str(), 1);
        else if (saved()) ::setenv("XDG_CONFIG_HOME", saved()->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    ConfigHomeInside(const ConfigHomeInside&) = delete;
    ConfigHomeInside& operator=(const ConfigHomeInside&) = delete;

private:
    static std::vector<ConfigHomeInside*>& live() {
        static std::vector<ConfigHomeInside*> v;
        return v;
    }
    static std::optional<std::string>& saved() {
        static std::optional<std::string> s;
        return s;
    }
    std::filesystem::path folder_;
};

struct TestApp {
    platform::FakeClock clock;
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    platform::FakeSecrets secrets;
    platform::FakeSound sound;
    platform::FakeIcons icons;
    platform::FakeOpener opener;
    platform::FakeNotifier notifier;
    std::filesystem::path dir;
    ConfigHomeInside config_home{dir / "config"};
    bool run_sync_worker = false;
    bool run_shared_focus = false;  // tests pull shared focus by hand
    const SyncClock* sync_clock = nullptr;
    std::unique_ptr<App> app;

    explicit TestApp(bool with_state = false) : dir(temp_dir("app")) { start(with_state); }
    // A later start of the program on the same folder, keyring and clock.
    void restart() {
        app.reset();
        start(true);
    }
    void start(bool with_state) {
        Services services{&clock, &locale, &windows, nullptr, nullptr, nullptr, nullptr, &secrets, &sound, &icons};
        services.opener = &opener;
        services.notifier = &notifier;
        // Tests run their sync rounds themselves, or turn the worker on where they follow it.
        services.run_sync_worker = run_sync_worker;
        services.run_shared_focus = run_shared_focus;
        services.sync_clock = sync_clock;
        app = std::make_unique<App>(test_context(), services, dir / "app.orvane");
        if (with_state) {
            auto ok = run_setup(*app);
            EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
        }
    }
    ~TestApp() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Runs one call through the whole road and waits for its answer; `args` is the argument text
    // as a page sends it.
    platform::Reply call(std::string window, std::string command, std::string args = "{}") {
        return call_command(*app, command_request(std::move(command), std::move(args), std::move(window)));
    }
};

}  // namespace orvane::app::testing
