#include "app/cmd/settings.hpp"

#include "app/app.hpp"
#include "app/i18n/translate.hpp"
#include "app/settings_read.hpp"

namespace orvane::app::cmd {

namespace {

// Every stored setting, keys in byte order; every page reads its language from it first.
BodyResult settings_get_all(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    if (!state->store) return std::unexpected(internal_error_text(app.english()));
    auto all = load_all_settings(*state->store);
    if (!all) return std::unexpected(translate_message(app.english(), all.error()));
    return write_settings_map(*all);
}

}  // namespace

std::expected<void, std::string> refresh_current_mode_choice(AppState&, core::UtcTime) { return {}; }

void register_settings_commands(Dispatcher& d) { d.register_body("settings_get_all", &settings_get_all); }

}  // namespace orvane::app::cmd
