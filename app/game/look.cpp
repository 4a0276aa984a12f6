#include "app/game/look.hpp"

#include <map>

#include "app/game/bodies.hpp"
#include "app/ground/app.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"
#include "storage/game_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::game {
namespace {

using Settings = std::map<std::string, std::string>;

// The stored code when it names a good of the slot's kind, else the default.
void pick(const Settings& all, std::string_view key, core::GoodKind kind, std::string& slot,
          std::string_view fallback_key = {}) {
    auto it = all.find(std::string(key));
    if (it == all.end() && !fallback_key.empty()) it = all.find(std::string(fallback_key));
    if (it == all.end()) return;
    if (auto good = core::find_shop_good(it->second); good && good->kind == kind) slot = it->second;
}

Json phase_json(const PhaseLook& p) {
    Json out = Json::object();
    out["palette"] = p.palette;
    out["sky"] = p.sky;
    return out;
}

}  // namespace

Out<Look> read_look(storage::Store& store) {
    auto all = storage::read_all_settings(store);
    if (!all) return std::unexpected(all.error().text());
    Look look;
    using K = core::GoodKind;
    pick(*all, "palette_focus", K::palette, look.focus.palette);
    pick(*all, "sky_focus", K::sky, look.focus.sky, "sky");
    pick(*all, "palette_break_short", K::palette, look.break_short.palette);
    pick(*all, "sky_break_short", K::sky, look.break_short.sky);
    pick(*all, "palette_break_long", K::palette, look.break_long.palette);
    pick(*all, "sky_break_long", K::sky, look.break_long.sky);
    pick(*all, "frame", K::frame, look.frame);
    pick(*all, "portrait", K::portrait, look.portrait);
    pick(*all, "sun", K::sun, look.sun);
    pick(*all, "chime", K::chime, look.chime);
    pick(*all, "badge", K::badge, look.badge);
    pick(*all, "meadow", K::meadow, look.meadow);
    return look;
}

Json look_json(const Look& look) {
    Json out = Json::object();
    out["focus"] = phase_json(look.focus);
    out["break_short"] = phase_json(look.break_short);
    out["break_long"] = phase_json(look.break_long);
    out["custom"] = phase_json(look.custom);
    out["frame"] = look.frame;
    out["portrait"] = look.portrait;
    out["sun"] = look.sun;
    out["chime"] = look.chime;
    out["badge"] = look.badge;
    out["meadow"] = look.meadow;
    return out;
}

std::string look_slot_value(const Look& look, core::GoodKind kind, std::optional<std::string_view> phase) {
    using K = core::GoodKind;
    if (kind == K::sky || kind == K::palette) {
        const PhaseLook* p = !phase                   ? nullptr
                             : *phase == "focus"       ? &look.focus
                             : *phase == "break_short" ? &look.break_short
                             : *phase == "break_long"  ? &look.break_long
                             : *phase == "custom"      ? &look.custom
                                                       : nullptr;
        if (p == nullptr) return {};
        return kind == K::sky ? p->sky : p->palette;
    }
    switch (kind) {
        case K::frame: return look.frame;
        case K::portrait: return look.portrait;
        case K::sun: return look.sun;
        case K::chime: return look.chime;
        case K::badge: return look.badge;
        case K::meadow: return look.meadow;
        default: return {};
    }
}

void emit_look_changed(App& app, storage::Store& store) {
    if (auto look = read_look(store)) app.events().emit_all("look:changed", look_json(*look));
}

BodyResult look_state(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    auto look = read_look(*state->store);
    if (!look) return std::unexpected(translate_message(en, look.error()));
    return look_json(*look);
}

BodyResult profile_set_title(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    storage::Store& store = *state->store;
    auto bought = storage::count_token_entries(store, "shop:custom_title");
    if (!bought) return std::unexpected(translate_message(en, bought.error().text()));
    if (*bought == 0) return std::unexpected(message_in(en, "сначала купите «Своё звание» в лавке"));
    const std::string_view title = core::trim_white_space(args.text("title"));
    if (core::scalar_count(title) > kCustomTitleMaxChars)
        return std::unexpected(core::fill_placeholders(message_in(en, "не длиннее {max} знаков"),
                                                       {{"max", std::to_string(kCustomTitleMaxChars)}}));
    if (auto ok = storage::set_setting(store, "custom_title", title); !ok)
        return std::unexpected(translate_message(en, ok.error().text()));
    return Json(nullptr);
}

}  // namespace orvane::app::game
