#include "app/notices/desktop_notice.hpp"

#include "app/ground/app.hpp"
#include "platform/notifier.hpp"

namespace orvane::app {

void show_system_notification(App& app, std::string title, std::string body,
                              std::function<void(std::optional<std::string> error)> done) {
    platform::Notifier* notifier = app.services().notifier;
    if (notifier == nullptr) {
        if (done) done(std::string("системные уведомления недоступны"));
        return;
    }
    notifier->show(platform::DesktopNotice{std::move(title), std::move(body)}, std::move(done));
}

}  // namespace orvane::app
