#include "app/cmd/timer_profiles.hpp"

#include <sqlite3.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/account/auth.hpp"
#include "app/dispatch/args.hpp"
#include "app/enforcement/enforcement_config.hpp"
#include "app/ground/app.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/service/sync_signal.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_send.hpp"
#include "app/timer/timer.hpp"
#include "core/hash.hpp"
#include "core/i18n.hpp"
#include "core/pomodoro_json.hpp"
#include "core/rules.hpp"
#include "core/text.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::cmd {
namespace {

// Object keys in byte order, as the pages compare them.
using Sorted = nlohmann::json;

Sorted profile_json(const core::TimerProfile& p) {
    std::string text;
    core::write_timer_profile(text, p);
    return Sorted::parse(text);
}

std::expected<core::TimerProfile, std::string> profile_of(const Json& value) {
    auto p = core::read_timer_profile(dump_json(value));
    if (!p) return std::unexpected(p.error());
    return std::move(*p);
}

// The stored profile of an id: none when the key is absent.
std::expected<std::optional<core::TimerProfile>, std::string> stored_profile(storage::Store& store, const std::string& id) {
    auto v = storage::get_setting(store, std::string(kProfileKeyPrefix) + id);
    if (!v) return std::unexpected(v.error().text());
    if (!*v) return std::optional<core::TimerProfile>{};
    auto p = core::read_timer_profile(**v);
    if (!p) return std::unexpected(p.error());
    return std::optional<core::TimerProfile>(std::move(*p));
}

std::expected<std::string, std::string> check_profile_sites(bool english, std::string_view pattern) {
    if (auto host = core::normalize_site_host(core::trim_white_space(pattern))) return *host;
    std::string tmpl = message_in(english, "«{pattern}» не похоже на адрес сайта — укажите хост, например youtube.com");
    return std::unexpected(core::fill_placeholders(tmpl, {{"pattern", pattern}}));
}

Json answer_of(const core::TimerProfile& profile, const core::Machine& machine, bool waiting) {
    Sorted out;
    out["profile"] = profile_json(profile);
    out["snapshot"] = Sorted::parse(dump_json(timer_snapshot_value(core::build_timer_snapshot(machine))));
    out["waiting"] = waiting;
    return Json::parse(out.dump());
}

using Step = std::expected<void, std::string>;

// The choice written, applied to the Machine (unless it mirrors another device) and the Machine
// stored, all committed with the caller's transaction; on any failure the transaction rolls
// back and the Machine is put back, so the timer changes only with a committed choice. The
// rules follow after the commit.
Step commit_choice(AppState& state, storage::Transaction& tx, const core::TimerProfile& profile, core::UtcTime now) {
    const core::Machine copy = state.machine;
    auto step = [&]() -> Step {
        std::string chosen;
        core::write_timer_profile(chosen, profile);
        if (auto ok = storage::set_setting(*state.store, kProfileChoiceKey, chosen); !ok)
            return std::unexpected(ok.error().text());
        if (!state.machine.companion) {
            if (auto ok = core::machine_select_profile(state.machine, profile); !ok) return std::unexpected(ok.error());
            if (auto ok = persist_machine(state); !ok) return ok;
        }
        if (auto ok = tx.commit(); !ok) return std::unexpected(ok.error().text());
        return {};
    };
    if (auto ok = step(); !ok) {
        state.machine = copy;
        return ok;
    }
    if (state.machine.companion) return {};
    return reload_enforcement(state, now);
}

BodyResult list_action(App& app, AppState& state) {
    storage::Store& store = *state.store;
    auto choice = read_profile_choice(store);
    if (!choice) return std::unexpected(choice.error());
    auto items = list_saved_profiles(store);
    if (!items) return std::unexpected(items.error());
    auto current = load_current_mode_profile(state);
    if (!current) return std::unexpected(current.error());
    Sorted out;
    out["items"] = Sorted::array();
    for (const auto& p : *items) out["items"].push_back(profile_json(p));
    out["current"] = profile_json(*current);
    if (*choice) {
        std::string ref;
        core::write_timer_profile_ref(ref, core::timer_profile_ref(**choice));
        out["requested"] = Sorted::parse(ref);
    } else {
        out["requested"] = nullptr;
    }
    out["snapshot"] = Sorted::parse(dump_json(timer_snapshot_value(core::build_timer_snapshot(state.machine))));
    out["generation"] = session_generation(app);
    out["scope"] = database_scope(store);
    return Json::parse(out.dump());
}

BodyResult local_path(App& app, const Args& args, const std::string& action) {
    StateGuard guard = lock_state(*app.state());
    AppState& state = *guard;
    const bool en = state.english;
    if (!state.store) return std::unexpected(internal_error_text(en));
    storage::Store& store = *state.store;
    if (action == "list") return list_action(app, state);
    if (args.opt_u64("generation") != session_generation(app) || args.opt_text("scope") != database_scope(store))
        return std::unexpected(message_in(en, "Аккаунт сменился. Откройте форму заново."));
    if (!args.has("value")) return std::unexpected(std::string("missing timer profile"));
    auto read = profile_of(args.value("value"));
    if (!read) return std::unexpected(read.error());
    core::TimerProfile value = std::move(*read);
    value.name = std::string(core::trim_white_space(value.name));
    if (action == "save") {
        auto cut = [&](std::vector<std::string>& sites) -> Step {
            for (std::string& s : sites) {
                auto host = check_profile_sites(en, s);
                if (!host) return std::unexpected(host.error());
                s = std::move(*host);
            }
            return {};
        };
        if (auto ok = cut(value.custom_segment.blocked_sites); !ok) return std::unexpected(ok.error());
        if (value.windows) {
            if (auto ok = cut(value.windows->focus_sites); !ok) return std::unexpected(ok.error());
            if (auto ok = cut(value.windows->break_sites); !ok) return std::unexpected(ok.error());
        }
    }
    if (auto bad = core::validate_timer_profile(value)) return std::unexpected(message_in(en, *bad));
    if (action != "save" && action != "delete" && action != "select" && action != "custom")
        return std::unexpected(std::string("unknown timer profile action"));
    const core::UtcTime now = app.services().clock->now_utc();

    auto tx = storage::Transaction::begin(store);
    if (!tx) return std::unexpected(tx.error().text());
    auto stored = stored_profile(store, value.id);
    if (!stored) return std::unexpected(stored.error());
    if (action != "custom") {
        const auto expected = args.opt_text("expected");
        const bool fresh = *stored ? (expected && *expected == (*stored)->revision && !(*stored)->deleted) : !expected;
        if (!fresh) return std::unexpected(message_in(en, "Профиль изменился. Откройте его заново."));
    }
    core::TimerProfile answer;
    if (action == "save" || action == "delete") {
        value.deleted = action == "delete";
        value.revision = revision_text(now);
        std::string text;
        core::write_timer_profile(text, value);
        if (auto ok = storage::set_setting(store, std::string(kProfileKeyPrefix) + value.id, text); !ok)
            return std::unexpected(ok.error().text());
        answer = value;
        // Deleting the chosen profile chooses the built-in one in the same transaction.
        std::optional<core::TimerProfile> built_in;
        if (action == "delete") {
            auto choice = read_profile_choice(store);
            if (!choice) return std::unexpected(choice.error());
            if (*choice && (*choice)->id == value.id) {
                auto current = load_current_mode_profile(state);
                if (!current) return std::unexpected(current.error());
                built_in = std::move(*current);
            }
        }
        if (built_in) {
            if (auto ok = commit_choice(state, *tx, *built_in, now); !ok) return std::unexpected(ok.error());
        } else if (auto ok = tx->commit(); !ok) {
            return std::unexpected(ok.error().text());
        }
    } else if (action == "select") {
        if (!*stored) return std::unexpected(std::string("missing saved profile"));
        answer = **stored;
        // The global keys of "current-mode", the choice and the Machine commit together.
        if (auto ok = save_current_mode_profile(state, answer); !ok) return std::unexpected(ok.error());
        if (auto ok = commit_choice(state, *tx, answer, now); !ok) return std::unexpected(ok.error());
    } else {  // custom: the built-in profile, whatever `value` holds
        auto built_in = load_current_mode_profile(state);
        if (!built_in) return std::unexpected(built_in.error());
        answer = *built_in;
        if (auto ok = commit_choice(state, *tx, answer, now); !ok) return std::unexpected(ok.error());
    }
    // The changed choice goes out with the next round; shared focus hears of it at once.
    wake_sync();
    publish_focus_snapshot(state);
    Json out = answer_of(answer, state.machine, state.machine.companion);
    app.events().emit_all("timer:snapshot", timer_snapshot_value(core::build_timer_snapshot(state.machine)));
    return out;
}

// A choice goes to the shared session first; without one it is made here.
BodyResult timer_profiles_action(App& app, const Args& args) {
    const std::string action = args.text("action");
    if (action == "select" || action == "custom") {
        std::optional<core::TimerProfile> to_send;
        {
            StateGuard state = lock_state(*app.state());
            const bool en = state->english;
            if (!state->store) return std::unexpected(internal_error_text(en));
            if (args.opt_u64("generation") != session_generation(app) ||
                args.opt_text("scope") != database_scope(*state->store))
                return std::unexpected(message_in(en, "Аккаунт сменился. Откройте форму заново."));
            if (action == "custom") {
                auto built_in = load_current_mode_profile(*state);
                if (!built_in) return std::unexpected(built_in.error());
                to_send = std::move(*built_in);
            } else {
                if (!args.has("value")) return std::unexpected(std::string("missing timer profile"));
                auto value = profile_of(args.value("value"));
                if (!value) return std::unexpected(value.error());
                if (auto bad = core::validate_timer_profile(*value)) return std::unexpected(*bad);
                auto stored = stored_profile(*state->store, value->id);
                if (!stored) return std::unexpected(stored.error());
                if (!*stored) return std::unexpected(std::string("missing saved profile"));
                if ((*stored)->deleted || args.opt_text("expected") != (*stored)->revision)
                    return std::unexpected(message_in(en, "Профиль изменился. Откройте его заново."));
                to_send = std::move(**stored);
            }
        }
        if (auto bad = core::validate_timer_profile(*to_send)) return std::unexpected(*bad);
        std::string text;
        core::write_timer_profile(text, *to_send);
        auto sent = send_profile_action(app, args.opt_u64("generation"), "profile:" + text, true);
        if (!sent) return std::unexpected(sent.error());
        if (*sent) {
            StateGuard state = lock_state(*app.state());
            return answer_of(*to_send, state->machine, true);
        }
    }
    return local_path(app, args, action);
}

// As an argument a profile takes the record's defaults, refuses nulls and unknown members at
// every depth.
std::expected<Json, std::string> read_profile_argument(const Json& raw) {
    if (!raw.is_object()) return std::unexpected(std::string("expected record TimerProfile"));
    auto p = core::read_timer_profile_argument(dump_json(raw));
    if (!p) return std::unexpected(p.error());
    std::string text;
    core::write_timer_profile(text, *p);
    return Json::parse(text);
}

}  // namespace

std::string database_scope(storage::Store& store) {
    const char* name = sqlite3_db_filename(store.handle(), "main");
    std::string_view file = name != nullptr && *name != '\0' ? std::string_view(name) : std::string_view();
    if (file.empty() || !core::is_valid_utf8(file)) file = ":memory:";
    return fmt::format("{:x}", core::fnv1a64(file));
}

void register_timer_profile_commands(Dispatcher& d) {
    register_record("TimerProfile", &read_profile_argument);
    d.register_body("timer_profiles_action", &timer_profiles_action);
}

}  // namespace orvane::app::cmd
