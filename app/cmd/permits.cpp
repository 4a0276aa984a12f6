#include "app/cmd/permits.hpp"

#include "app/cmd/tasks.hpp"
#include "app/ground/app.hpp"
#include "app/i18n/messages.hpp"

namespace orvane::app::cmd {
namespace {

// Everything the shared pages may ask for is held by the desktop itself; the words are the
// phone's, so the pages explain alike everywhere.
struct Explanation {
    std::string_view which, title, body, action;
};
constexpr Explanation kExplanations[] = {
    {"notifications", "Уведомления", "Напоминания задач и заметок, конец отрезка и итоги дня приходят уведомлениями. Без разрешения они видны только в колокольчике внутри приложения.", "Разрешить"},
    {"exact_alarm", "Будильники и напоминания", "Напоминание на 15:00 обязано прийти в 15:00, а не «в течение десяти минут». Это разрешение включается в настройках телефона одним переключателем.", "Открыть настройки"},
    {"break_screen", "Экран перерыва", "В начале перерыва или отдыха Лурвен открывает таймер на заблокированном телефоне. Если вы пользуетесь другим приложением, Android показывает уведомление с кнопкой открытия. Разрешите полноэкранные уведомления в настройках телефона.", "Открыть настройки"},
    {"usage", "Экранное время", "Какие приложения были на экране и сколько — те же строки, что компьютер пишет сам, и они складываются в общую статистику. Лурвен читает только историю событий системы; содержимое экранов ему недоступно.", "Открыть настройки"},
    {"quiet", "Тишина во время таймера и детокса", "Во время фокуса, перерыва, отдыха и детокса Лурвен включает свой режим «Не беспокоить»: уведомления молчат, а звонки избранных и повторные проходят. На Android 15 и новее экран на это время ещё и становится серым. В настройках найдите «Лурвен» и разрешите доступ к «Не беспокоить».", "Открыть настройки"},
};

std::string in_language(bool english, std::string_view russian) {
    if (english)
        if (auto e = lookup_english_message(russian)) return std::string(*e);
    return std::string(russian);
}

bool english_now(App& app) {
    auto state = lock_state(*app.state());
    return state->english;
}

BodyResult permit_state(App&, const Args&) {
    Json o = Json::object();
    o["notifications"] = "granted";
    o["exact_alarm"] = true;
    o["break_screen"] = true;
    o["usage"] = true;
    o["quiet"] = true;
    return o;
}

BodyResult permit_explain(App& app, const Args& args) {
    const std::string& which = args.text("which");
    const bool en = english_now(app);
    for (const auto& e : kExplanations) {
        if (e.which != which) continue;
        Json o = Json::object();
        o["title"] = in_language(en, e.title);
        o["body"] = in_language(en, e.body);
        o["action"] = in_language(en, e.action);
        return o;
    }
    return std::unexpected(refusal_text(en, "неизвестное разрешение"));
}

BodyResult permit_open(App& app, const Args& args) {
    (void)args.text("which");
    (void)english_now(app);
    return Json(nullptr);
}

BodyResult permit_notifications(App&, const Args&) { return Json("granted"); }

}  // namespace

void register_permit_commands(Dispatcher& d) {
    d.register_body("permit_state", &permit_state);
    d.register_body("permit_explain", &permit_explain);
    d.register_body("permit_open", &permit_open);
    d.register_body("permit_notifications", &permit_notifications);
}

}  // namespace orvane::app::cmd
