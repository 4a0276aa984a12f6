// run_setup, in its fixed order. Steps whose module is not built yet are named at their place.
#include "app/setup.hpp"

#include <filesystem>

namespace orvane::app {
namespace {

// Windows: every configured one, in table order; then overlay and mini hidden once more.
std::expected<void, std::string> create_windows(App& app) {
    platform::WindowHost* windows = app.services().windows;
    if (windows == nullptr) return {};
    for (const platform::WindowSettings& w : app.context().config.windows)
        if (auto made = windows->create(w); !made) return std::unexpected(made.error());
    for (std::string_view label : {"overlay", "mini"})
        if (windows->exists(label)) windows->hide(label);
    return {};
}

}  // namespace

std::expected<void, std::string> run_setup(App& app) {
    // Data folder.
    std::error_code ec;
    std::filesystem::create_directories(app.data_dir(), ec);
    if (ec) return std::unexpected("не удалось подготовить каталог данных: " + ec.message());

    // First start: guest.db does not exist yet, before any database is opened.
    const bool first_start = !std::filesystem::exists(app.data_dir() / "guest.db");
    (void)first_start;

    AppState initial;
    app.set_english(initial.english);
    app.manage_state(std::make_unique<SharedState>(std::move(initial)));

    if (auto ok = create_windows(app); !ok) return ok;
    return {};
}

void show_main_window(App& app) {
    platform::WindowHost* windows = app.services().windows;
    if (windows == nullptr) return;
    if (windows->exists("main")) {
        windows->unminimize("main");
        windows->show("main");
        windows->set_focus("main");
    }
    if (windows->exists("mini")) windows->hide("mini");
}

}  // namespace orvane::app
