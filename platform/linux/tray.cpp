#include "platform/linux/tray.hpp"

#include <fstream>

// The Ayatana headers carry GLib deprecation marks of their own making.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>

namespace orvane::platform {
namespace {

struct ItemData {
    DesktopCore* core;
    std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    if (item->core->shell != nullptr) item->core->shell->tray_menu(item->id);
}

void free_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// The icon as a file the status-notifier host can read: <icon dir>/<identifier>.png.
std::expected<std::string, std::string> write_icon(const DesktopOptions& o) {
    std::error_code ec;
    std::filesystem::create_directories(o.icon_dir, ec);
    if (ec) return std::unexpected("иконка окна не задана: " + ec.message());
    const auto file = o.icon_dir / (o.identifier + ".png");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string_view png = embedded_icon_png();
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out) return std::unexpected("иконка окна не задана");
    return o.icon_dir.string();
}

}  // namespace

IndicatorTray::~IndicatorTray() {
    if (indicator_ != nullptr) g_object_unref(indicator_);
}

std::expected<void, std::string> IndicatorTray::build(const TrayContent& content) {
    if (indicator_ != nullptr) return {};
    auto dir = write_icon(core_.options);
    if (!dir) return std::unexpected(dir.error());
    const std::string id = core_.options.identifier + "-" + content.id;
    AppIndicator* indicator = app_indicator_new_with_path(id.c_str(), core_.options.identifier.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir->c_str());
    if (indicator == nullptr) return std::unexpected("значок в трее не создан");
    menu_ = gtk_menu_new();
    for (const TrayItem& item : content.items) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemData{&core_, item.id}, free_item,
                              GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
        items_[item.id] = widget;
    }
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator, GTK_MENU(menu_));
    app_indicator_set_title(indicator, content.tooltip.c_str());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicator_ = indicator;
    return {};
}

void IndicatorTray::set_item_text(std::string_view item_id, std::string_view text) {
    core_.run_on_main([this, id = std::string(item_id), text = std::string(text)] {
        if (auto it = items_.find(id); it != items_.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
    });
}

void IndicatorTray::set_tooltip(std::string_view tooltip) {
    core_.run_on_main([this, text = std::string(tooltip)] {
        if (indicator_ != nullptr) app_indicator_set_title(static_cast<AppIndicator*>(indicator_), text.c_str());
    });
}

}  // namespace orvane::platform

#pragma GCC diagnostic pop
