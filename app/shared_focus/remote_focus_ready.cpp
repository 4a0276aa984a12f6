#include "app/shared_focus/remote_focus_ready.hpp"

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/shared_focus/shared_focus_client.hpp"
#include "core/json_checked.hpp"

namespace orvane::app {
namespace {

ApiResult<Readiness> from_values(const nlohmann::ordered_json& configured, const nlohmann::ordered_json& devices) {
    if (!configured.is_boolean()) return std::unexpected(bad_response_error("configured is not a boolean"));
    if (!devices.is_number_unsigned() && !(devices.is_number_integer() && devices.get<int64_t>() >= 0))
        return std::unexpected(bad_response_error("devices is not an unsigned integer"));
    return Readiness{configured.get<bool>(), devices.get<uint64_t>()};
}

BodyResult remote_focus_ready(App& app, const Args&) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    Auth* auth = app_auth(app);
    if (auth == nullptr) return std::unexpected(api_error_text(english, signed_out_error()));
    const uint64_t generation = session_generation(*auth);
    auto token = access_token(*auth, *dir, *base, *app.services().clock);
    ApiResult<Readiness> ready = token ? get_readiness(auth->client(), *base, kFocusReadyPath, *token)
                                       : ApiResult<Readiness>(std::unexpected(token.error()));
    if (!ready) {
        end_dead_session(app, ready.error(), generation);
        return std::unexpected(api_error_text(english, ready.error()));
    }
    return write_readiness(*ready);
}

}  // namespace

ApiResult<Readiness> read_readiness(std::string_view text) {
    auto checked = core::read_checked_json(text, 64);
    if (!checked) return std::unexpected(bad_response_error(checked.error()));
    const auto& v = checked->value;
    if (v.is_array()) {
        if (v.size() != 2) return std::unexpected(bad_response_error("readiness array of " + std::to_string(v.size())));
        return from_values(v[0], v[1]);
    }
    if (!v.is_object()) return std::unexpected(bad_response_error("readiness is not an object"));
    if (!v.contains("configured")) return std::unexpected(bad_response_error("missing field `configured`"));
    if (!v.contains("devices")) return std::unexpected(bad_response_error("missing field `devices`"));
    return from_values(v["configured"], v["devices"]);
}

ApiResult<Readiness> get_readiness(const HttpClient& client, std::string_view base, std::string_view path,
                                   const std::string& token, const std::atomic<bool>* cancel) {
    ApiCall call;
    call.method = "GET";
    call.path = std::string(path);
    call.token = &token;
    call.cancel = cancel;
    auto text = send_api_text(client, base, call);
    if (!text) return std::unexpected(text.error());
    return read_readiness(*text);
}

Json write_readiness(const Readiness& r) {
    Json out = Json::object();
    out["configured"] = r.configured;
    out["devices"] = r.devices;
    return out;
}

void register_remote_focus_commands(Dispatcher& d) { d.register_body("remote_focus_ready", &remote_focus_ready); }

}  // namespace orvane::app
