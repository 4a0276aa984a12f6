#include "app/sign_in/sign_in.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/i18n/translate.hpp"
#include "app/notices/notices_changed.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/sync/sync_status.hpp"
#include "app/sync/sync_switch.hpp"
#include "core/text.hpp"
#include "storage/notifications_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

bool valid_utf8(std::string_view s) { return core::is_valid_utf8(s); }

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || !valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

void drop_sign_in_notices(std::vector<Notice>& notices) {
    std::erase_if(notices, [](const Notice& n) { return n.kind == "auth" || n.kind == "sync_error"; });
}

}  // namespace

Json auth_status_value(const AuthStatus& s) {
    Json j = Json::object();
    j["signed_in"] = s.signed_in;
    j["email"] = s.email ? Json(*s.email) : Json(nullptr);
    j["api_url"] = s.api_url;
    if (s.providers) j["providers"] = *s.providers;
    return j;
}

std::string machine_name(bool english) {
    if (auto v = env_text("COMPUTERNAME")) return *v;
    if (auto v = env_text("HOSTNAME")) return *v;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' && valid_utf8(host)) return host;
    return translate_message(english, "эта машина");
}


std::expected<AuthStatus, std::string> switch_profile_on_sign_in(App& app, bool english, const std::string& base,
                                                                 TokenPair tokens, bool import_guest) {
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    Auth* auth = app.auth();
    if (auth == nullptr) return std::unexpected(translate_message(english, "вход не выполнен"));
    const std::string email = tokens.user.email;
    const platform::Clock& clock = *app.services().clock;
    {
        auto state = lock_state(*app.state());
        auto fresh = prepare_account_profile(app, *state, *dir, AccountProfile{base, tokens.user.id}, import_guest);
        if (!fresh) return std::unexpected(fresh.error());
        if (auto ok = start_session(*auth, *dir, tokens, clock.now_utc(), base); !ok)
            return std::unexpected(translate_message(english, ok.error()));  // the new file closes unused
        if (*fresh)
            if (auto ok = reload_state_after_switch(app, *state, std::move(**fresh)); !ok)
                return std::unexpected(ok.error());
        if (auto ok = turn_sync_on(*state->store, base); !ok)
            return std::unexpected(translate_message(english, ok.error()));
        const core::UtcTime now = clock.now_utc();
        for (std::string_view kind : {"auth", "sync_error"})
            (void)storage::clear_notifications_of_kind(*state->store, kind, now);
        drop_sign_in_notices(state->held_notices);
        drop_sign_in_notices(state->pending_notices);
        // Shared focus starts afresh under the new sign-in, and hears of the timer at once.
        reset_shared_focus();
        publish_focus_snapshot(*state);
    }
    // Tokens are not kept past their use.
    std::fill(tokens.access_token.begin(), tokens.access_token.end(), '\0');
    std::fill(tokens.refresh_token.begin(), tokens.refresh_token.end(), '\0');
    mark_sync_restoring();
    emit_notifications_changed(app);
    wake_sync();
    return AuthStatus{true, email, base, std::nullopt};
}

}  // namespace orvane::app
