// Desktop notifications through libnotify (org.freedesktop.Notifications on the session bus),
// named after the program's launcher entry. Every libnotify call runs on one thread of its own
// with its own GLib main context: a show waits for the bus, and a click comes back there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/notifier.hpp"

namespace orvane::platform {

// A server that lists "body-markup" reads a notification's body as markup: for it the texts are
// escaped so they show as typed. Others are sent the text as it is.
std::string notice_body_markup(std::string_view text);

class LibnotifyNotifier final : public Notifier {
public:
    // `app_name` is what the server shows as the sender; `desktop_entry` the launcher's id.
    LibnotifyNotifier(std::string app_name, std::string desktop_entry);
    ~LibnotifyNotifier() override;
    void show(DesktopNotice notice, Done done) override;
    void on_activate(std::function<void()> activate) override;
    void close() override;

    struct Inner;

private:
    std::shared_ptr<Inner> inner_;
};

}  // namespace orvane::platform
