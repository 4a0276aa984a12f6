// The program's name and the tray's texts in the interface language, and their relabelling on a
// language change: the tray's items and tooltip and the titles of the three windows.
#pragma once

#include <string>

namespace orvane::app {

class App;

// The product name in the language: the tray's tooltip and every window's title.
std::string product_name(bool english);
// The tray menu's item texts: "show" "Открыть", "quit" "Выход".
std::string tray_show_text(bool english);
std::string tray_quit_text(bool english);

// Tray item texts, tooltip and the three window titles in the language; failures ignored.
void apply_shell_language(App& app, bool english);

}  // namespace orvane::app
