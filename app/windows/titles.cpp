#include "app/windows/titles.hpp"

#include "app/ground/app.hpp"
#include "app/i18n/translate.hpp"

namespace orvane::app {

std::string product_name(bool english) { return translate_message(english, kProductName); }
std::string tray_show_text(bool english) { return translate_message(english, "Открыть"); }
std::string tray_quit_text(bool english) { return translate_message(english, "Выход"); }

void apply_shell_language(App& app, bool english) {
    if (platform::Tray* tray = app.services().tray; tray != nullptr && tray->built()) {
        tray->set_item_text("show", tray_show_text(english));
        tray->set_item_text("quit", tray_quit_text(english));
        tray->set_tooltip(product_name(english));
    }
    if (platform::WindowHost* w = app.services().windows)
        for (std::string_view label : {"main", "mini", "overlay"})
            if (w->exists(label)) w->set_title(label, product_name(english));
}

}  // namespace orvane::app
