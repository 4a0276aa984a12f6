#include "app/cmd/sync.hpp"

#include "app/app.hpp"
#include "app/i18n/translate.hpp"
#include "app/sync_status.hpp"

namespace orvane::app::cmd {
namespace {

BodyResult sync_status(App& app, const Args&) {
    auto answer = sync_status_answer(app);
    if (!answer) return std::unexpected(translate_message(app.english(), answer.error()));
    return std::move(*answer);
}

}  // namespace

void register_sync_commands(Dispatcher& d) { d.register_body("sync_status", &sync_status); }

}  // namespace orvane::app::cmd
