// The command road of every host: permission check, then dispatch, then "not found".
#include "app/ground/app.hpp"

#include "app/account/auth.hpp"
#include "app/diagnostics/diagnostics.hpp"
#include "app/dispatch/permissions.hpp"
#include "app/shared_focus/remote_focus.hpp"
#include "app/shared_focus/remote_focus_tasks.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shell/exit.hpp"
#include "app/sync/sync_round.hpp"
#include "app/update/update.hpp"
#include "app/watcher/watcher.hpp"

namespace orvane::app {

App::App(const AppContext& context, Services services, std::filesystem::path data_dir)
    : context_(context),
      services_(services),
      data_dir_(std::move(data_dir)),
      background_tasks_(std::make_unique<BackgroundTasks>()) {
    register_all_commands(dispatcher_);
    // After each timer commit: the shared timer told, then a focus started on the phone too.
    add_timer_commit_listener(publish_focus_after_commit);
    add_timer_commit_listener(start_focus_on_phone);
}

// The watcher must not run a tick on an application that is going away; the update worker's
// transfers are cancelled next, so checks still queued on the pool end fast.
void App::manage_auth(std::unique_ptr<Auth> auth) { auth_ = std::move(auth); }

App::~App() {
    background_tasks_->stop();
    stop_shared_focus(*this);
    if (sync_worker_) sync_worker_->stop();
    stop_watcher(*this);
    if (update_worker_) update_worker_->stop();
    stop_probe_tasks(*this);
    dispatcher_.drain();
}

std::optional<std::string> App::refusal(const platform::Caller& caller, std::string_view command) const {
    const CallOrigin origin{caller.local, {}};
    if (match_grants(context_.authority.commands, command, caller.window, caller.window, origin).empty())
        return refusal_text(command);
    return std::nullopt;
}

void App::invoke(platform::CommandRequest request, platform::ReplyFn reply) {
    if (auto refused = refusal(request.caller, request.command)) return reply(platform::Reply{false, *refused});
    Json args = Json::object();
    if (!request.raw_bytes && !request.args_json.empty()) {
        args = Json::parse(request.args_json, nullptr, false);
        if (args.is_discarded()) {
            if (find_command(request.command) == nullptr || !dispatcher_.has_body(request.command))
                return reply(platform::Reply{false, not_found_text(request.command)});
            return reply(platform::Reply{false, "invalid args for command `" + request.command +
                                                    "`: the argument object is not JSON"});
        }
    }
    Responder responder(reply, english_flag());
    const std::string name = request.command;
    if (!dispatcher_.dispatch_command(*this, name, args, request.raw_bytes, std::move(responder)))
        reply(platform::Reply{false, not_found_text(name)});
}

}  // namespace orvane::app
