#include "app/update/commands.hpp"

#include "app/ground/app.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/http_client.hpp"
#include "app/update/update.hpp"

namespace orvane::app::cmd {
namespace {

BodyResult update_status(App& app, const Args&) { return update_status_json(app); }

BodyResult update_check(App& app, const Args&) {
    const bool english = lock_state(*app.state())->english;
    std::shared_ptr<UpdateWorker> worker = app.update_worker();
    if (!worker) return std::unexpected(translate_message(english, "апдейтер не собрался: the update worker is not running"));
    std::expected<std::optional<FoundUpdate>, std::string> result;
    {
        auto gate = worker->lock_gate();
        result = worker->check_for_update();
        worker->wake();
    }
    if (!result) return std::unexpected(translate_message(english, transfer_failures_in(english, result.error())));
    return update_status_json(app);
}

BodyResult update_wake(App& app, const Args& args) {
    const bool online = args.flag("online");
    if (auto worker = app.update_worker()) {
        if (online)
            worker->wake_online();
        else
            worker->wake();
    }
    return Json(nullptr);
}

BodyResult update_install(App& app, const Args&) {
    if (auto worker = app.update_worker()) worker->start_install();
    return Json(nullptr);
}

BodyResult update_open_downloads(App&, const Args&) { return Json(nullptr); }

}  // namespace

void register_update_commands(Dispatcher& d) {
    d.register_body("update_status", &update_status);
    d.register_body("update_check", &update_check);
    d.register_body("update_wake", &update_wake);
    d.register_body("update_install", &update_install);
    d.register_body("update_open_downloads", &update_open_downloads);
}

}  // namespace orvane::app::cmd
