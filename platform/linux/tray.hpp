// The tray icon through AppIndicator (StatusNotifier). Where no status-notifier host runs (a
// bare window manager), the icon is still made and simply not shown.
#pragma once

#include "platform/linux/desktop_impl.hpp"
#include "platform/shell.hpp"

namespace orvane::platform {

class IndicatorTray final : public Tray {
public:
    explicit IndicatorTray(DesktopCore& core) : core_(core) {}
    ~IndicatorTray() override;
    std::expected<void, std::string> build(const TrayContent& content) override;
    bool built() const override { return indicator_ != nullptr; }
    void set_item_text(std::string_view item_id, std::string_view text) override;
    void set_tooltip(std::string_view tooltip) override;

private:
    DesktopCore& core_;
    void* indicator_ = nullptr;  // AppIndicator*, kept out of this header
    GtkWidget* menu_ = nullptr;
    std::map<std::string, GtkWidget*, std::less<>> items_;
};

}  // namespace orvane::platform
