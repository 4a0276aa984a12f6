#include "app/cmd/feedback.hpp"

#include <stdexcept>

#include "app/account/auth.hpp"
#include "app/dispatch/args.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/update/update_manifest.hpp"

namespace orvane::app {

std::string feedback_app_text() {
    std::string platform = update_platform_key();  // "linux-x86_64"
    if (auto dash = platform.find('-'); dash != std::string::npos) platform[dash] = ' ';
    return std::string(kVersion) + " · " + platform;
}

HttpLimits feedback_limits() {
    HttpLimits l;
    l.connect_secs = 10;
    l.total_secs = 180;
    l.low_speed_bytes = 1;
    l.low_speed_secs = 60;
    l.max_body = 1u << 20;
    return l;
}

ApiResult<int64_t> read_saved_reply(const HttpClient& client, std::string_view base, const ApiCall& call) {
    auto reply = send_api(client, base, call);
    if (!reply) return std::unexpected(reply.error());
    if (!reply->is_object() || !reply->contains("id")) return std::unexpected(bad_response_error("missing field `id`"));
    const Json& id = (*reply)["id"];
    if (!id.is_number_integer() || (id.is_number_unsigned() && id.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
        return std::unexpected(bad_response_error("invalid type of `id`: expected i64"));
    return id.get<int64_t>();
}

}  // namespace orvane::app

namespace orvane::app::cmd {
namespace {

BodyResult feedback_send(App& app, const Args& args) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    Auth* auth = app.auth();
    if (auth == nullptr) throw std::logic_error("the sign-in state is not set up");
    const uint64_t generation = session_generation(*auth);
    std::optional<std::string> token;
    if (is_signed_in(*auth)) {
        auto dir = data_dir(app, english);
        if (!dir) return std::unexpected(dir.error());
        auto got = access_token(*auth, *dir, *base, *app.services().clock);
        // Feedback never waits on the sign-in: a refused renewal may end it, the message still goes.
        if (got) token = std::move(*got);
        else end_dead_session(app, got.error(), generation);
    }
    Json files = Json::array();
    for (const Json& shot : args.value("shots")) files.push_back(Json{{"data", shot.at("data")}});
    const Json body{{"app", feedback_app_text()},
                    {"contact", args.text("contact")},
                    {"files", std::move(files)},
                    {"message", args.text("message")}};
    ApiCall call;
    call.method = "POST";
    call.path = "/feedback";
    call.token = token ? &*token : nullptr;
    call.body = &body;
    call.limits = feedback_limits();
    auto id = read_saved_reply(auth->client(), *base, call);
    if (!id) return std::unexpected(api_error_text(english, id.error()));
    return Json(*id);
}

}  // namespace

void register_feedback_commands(Dispatcher& d) { d.register_body("feedback_send", &feedback_send); }

}  // namespace orvane::app::cmd
