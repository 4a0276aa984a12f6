// The application over fakes in a temporary data folder, set up as at a start, for the benchmarks
// that drive commands or the watcher.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/ground/app.hpp"
#include "app/shell/setup.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_windows.hpp"

namespace orvane::bench {

// A benchmark cannot go on without its application: say why it did not start, then stop.
inline void setup_or_abort(app::App& application) {
    if (auto ok = app::run_setup(application); !ok) {
        std::fprintf(stderr, "the set-up failed: %s\n", ok.error().c_str());
        std::abort();
    }
}

struct BenchApp {
    std::filesystem::path dir;
    app::AppContext context;
    platform::FakeClock clock;
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    std::unique_ptr<app::App> application;

    explicit BenchApp(const std::string& tag) {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("orvane-bench-" + tag + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        // Set-up touches the autostart folder: keep it inside the run's folder.
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    // After the test's own preparations (the clock, files in `dir`).
    void start() {
        app::make_context(context, app::AssetTables{});
        application = std::make_unique<app::App>(context, app::Services{&clock, &locale, &windows}, dir / "data");
        setup_or_abort(*application);
    }
    ~BenchApp() {
        application.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace orvane::bench
