#include "app/cmd/account.hpp"

#include <sodium.h>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/service/api.hpp"
#include "app/service/sync_signal.hpp"
#include "app/sync/sync_round.hpp"
#include "app/sync/sync_status.hpp"

namespace orvane::app::cmd {
namespace {

// Given as they stand in either language: the pages show them as the command's own words.
constexpr std::string_view kAccountChanged = "аккаунт сменился";
constexpr std::string_view kNeedVersion = "нужна версия";
constexpr std::string_view kNeedBackup = "нужна копия";
constexpr std::string_view kNeedDevice = "нужно устройство";
constexpr std::string_view kNeedConflict = "нужен конфликт";
constexpr std::string_view kNeedChoice = "нужен выбор версии";
constexpr std::string_view kNeedRevision = "нужна ревизия";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

struct Request {
    std::string method = "GET";
    std::string path;
    Json body = nullptr;  // null: none
    bool wakes_sync = false;
};

std::optional<int64_t> positive_id(const Args& args) {
    auto id = args.opt_i64("id");
    if (!id || *id <= 0) return std::nullopt;
    return id;
}

// The request of the action; a missing or refused argument is its fixed text.
std::expected<Request, std::string> build_request(const std::string& action, const Args& args) {
    Request r;
    if (action == "devices") {
        r.path = "/account/devices";
    } else if (action == "backups") {
        r.path = "/account/backups";
    } else if (action == "create_backup") {
        r.method = "POST";
        r.path = "/account/backups";
        r.body = Json::object();
    } else if (action == "versions") {
        r.path = "/account/versions?before=" + std::to_string(args.opt_i64("before").value_or(0));
    } else if (action == "restore_version") {
        auto id = positive_id(args);
        if (!id) return fail(kNeedVersion);
        r.method = "POST";
        r.path = "/account/versions/" + std::to_string(*id) + "/restore";
        r.body = Json::object();
        r.wakes_sync = true;
    } else if (action == "restore_backup") {
        auto id = positive_id(args);
        if (!id) return fail(kNeedBackup);
        r.method = "POST";
        r.path = "/account/backups/" + std::to_string(*id) + "/restore";
        r.body = Json::object();
        r.body["basis"] = args.has("basis") ? Json(args.i64("basis")) : Json(nullptr);
        r.wakes_sync = true;
    } else if (action == "revoke_device") {
        auto session = api_path_id_ok(args.opt_text("session"));
        if (!session) return fail(kNeedDevice);
        r.method = "DELETE";
        r.path = "/account/devices/" + *session;
        r.body = Json::object();
        r.wakes_sync = true;
    } else if (action == "conflicts") {
        r.path = "/sync/conflicts";
    } else if (action == "resolve_conflict") {
        auto id = positive_id(args);
        if (!id) return fail(kNeedConflict);
        if (!args.has("keepIncoming")) return fail(kNeedChoice);
        if (!args.has("revision")) return fail(kNeedRevision);
        r.method = "POST";
        r.path = "/sync/conflicts/" + std::to_string(*id) + "/resolve";
        r.body = Json::object();
        r.body["keep_incoming"] = args.flag("keepIncoming");
        r.body["revision"] = args.i64("revision");
        r.wakes_sync = true;
    } else if (action == "preview_backup") {
        auto id = positive_id(args);
        if (!id) return fail(kNeedBackup);
        r.path = "/account/backups/" + std::to_string(*id) + "/preview";
    } else {
        // The decoding admits only the ten names; a new one without a request is a wiring fault.
        throw std::logic_error("account_action: no request for " + action);
    }
    return r;
}

bool syncs_first(const std::string& action) {
    return action == "create_backup" || action == "restore_version" || action == "restore_backup" ||
           action == "preview_backup";
}

BodyResult account_action(App& app, const Args& args) {
    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    Auth* auth = app.auth();
    if (auth == nullptr) return std::unexpected(api_error_text(english, signed_out_error()));
    const uint64_t generation = session_generation(*auth);
    const auto changed = [&] { return session_generation(*auth) != generation; };
    const std::string& action = args.text("action");

    // The server holds every local change before a backup, a restore or a preview is made.
    if (syncs_first(action)) {
        for (;;) {
            if (changed()) return fail(kAccountChanged);
            auto round = sync_run(app, *app.state(), *auth, *dir, *base);
            if (!round) return std::unexpected(api_error_text(english, round.error()));
            app.events().emit_all("sync:done", sync_report_value(*round));
            if (!round->more) break;
        }
    }
    if (changed()) return fail(kAccountChanged);
    auto token = access_token(*auth, *dir, *base, *app.services().clock);
    if (!token) {
        end_dead_session(app, token.error(), generation);
        return std::unexpected(api_error_text(english, token.error()));
    }
    // Wiped on every way out: the token never outlives the call.
    struct Wipe {
        std::string& s;
        ~Wipe() {
            if (!s.empty()) sodium_memzero(s.data(), s.size());
        }
    } wipe{*token};
    if (changed()) return fail(kAccountChanged);

    auto request = build_request(action, args);
    if (!request) return std::unexpected(request.error());
    ApiResult<Json> reply = std::unexpected(ApiError{});
    if (request->method == "GET") reply = get_json_authed(auth->client(), *base, request->path, *token);
    else if (request->method == "POST")
        reply = post_json_authed(auth->client(), *base, request->path, *token, request->body);
    else reply = delete_json_authed(auth->client(), *base, request->path, *token, request->body);

    // An answer for the account signed in when the call began, never for a later one.
    if (changed()) return fail(kAccountChanged);
    if (!reply) {
        end_dead_session(app, reply.error(), generation);
        return std::unexpected(api_error_text(english, reply.error()));
    }
    if (request->wakes_sync) wake_sync();
    return std::move(*reply);
}

}  // namespace

std::optional<std::string> api_path_id_ok(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 100) return std::nullopt;
    for (const char c : *text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return std::nullopt;
    }
    return text;
}

void register_account_commands(Dispatcher& d) { d.register_body("account_action", &account_action); }

}  // namespace orvane::app::cmd
