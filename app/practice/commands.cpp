#include "app/practice/commands.hpp"

#include "app/ground/app.hpp"
#include "app/practice/meditation.hpp"

namespace orvane::app::cmd {
namespace {

// Each body holds the lock for its whole run and reads the time once under it.
template <class Body>
BodyResult locked(App& app, Body&& body) {
    auto state = lock_state(*app.state());
    const core::UtcTime now = app.services().clock->now_utc();
    return body(*state, now);
}

BodyResult meditation_state_cmd(App& app, const Args&) {
    return locked(app, [](AppState& s, core::UtcTime now) -> BodyResult { return meditation_state(s, now); });
}

BodyResult meditation_start(App& app, const Args& args) {
    return locked(app, [&](AppState& s, core::UtcTime now) -> BodyResult {
        const PracticeContext context = practice_context_from(args.opt_text("context"));
        if (auto ok = check_practice_start(s, now, args.text("code"), args.u32("secs"), context, args.opt_i64("taskId"));
            !ok)
            return std::unexpected(ok.error());
        return meditation_state(s, now);
    });
}

BodyResult meditation_dismiss(App& app, const Args&) {
    return locked(app, [](AppState& s, core::UtcTime now) -> BodyResult {
        s.practice_result.reset();
        return meditation_state(s, now);
    });
}

BodyResult meditation_give_up(App& app, const Args&) {
    return locked(app, [&](AppState& s, core::UtcTime now) -> BodyResult {
        if (auto ok = give_up_practice(s, now); !ok) return std::unexpected(ok.error());
        if (auto ok = run_focus_after_breathing(app, s, now); !ok) return std::unexpected(ok.error());
        return meditation_state(s, now);
    });
}

BodyResult meditation_journal_cmd(App& app, const Args&) {
    return locked(app, [](AppState& s, core::UtcTime now) -> BodyResult { return meditation_journal(s, now); });
}

}  // namespace

void register_meditation_commands(Dispatcher& d) {
    d.register_body("meditation_state", &meditation_state_cmd);
    d.register_body("meditation_start", &meditation_start);
    d.register_body("meditation_dismiss", &meditation_dismiss);
    d.register_body("meditation_give_up", &meditation_give_up);
    d.register_body("meditation_journal", &meditation_journal_cmd);
}

}  // namespace orvane::app::cmd
