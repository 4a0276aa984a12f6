#include "app/launch_notices.hpp"

#include "app/i18n/translate.hpp"

namespace orvane::app {

Notice signin_expired_notice(bool english, std::string_view code) {
    Notice n;
    n.kind = "auth";
    n.title = translate_message(english, "Вход истёк");
    n.body = translate_message(english, code == "session_revoked" ? "Сессия отозвана — войдите снова в профиле"
                                                                  : "Войдите снова в профиле");
    n.tone = "warn";
    NoticeAction action;
    action.label = translate_message(english, "В профиль");
    action.view = "profile";
    action.primary = true;
    n.actions.push_back(std::move(action));
    return n;
}

}  // namespace orvane::app
