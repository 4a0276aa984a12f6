#include "app/game/debt.hpp"

#include <algorithm>
#include <cstdio>

#include "app/ground/profiles.hpp"
#include "app/ground/state.hpp"
#include "app/i18n/counted.hpp"
#include "app/i18n/messages.hpp"
#include "core/i18n.hpp"

namespace orvane::app::game {

std::optional<Notice> wallet_debt_notice_for(const storage::TokenOverdraft& replay, bool english) {
    if (!replay.marker || replay.debt <= 0) return std::nullopt;
    const uint64_t owed = static_cast<uint64_t>(replay.debt);
    const uint64_t counted = std::min<uint64_t>(owed, UINT32_MAX);
    const std::string owed_text =
        std::to_string(owed) + " " + std::string(counted_word(english, counted, "жетон", "жетона", "жетонов"));
    Notice n;
    n.kind = "debt";
    n.tone = "warn";
    n.title = core::fill_placeholders(message_in(english, "Долг после обмена: {owed}"), {{"owed", owed_text}});
    n.body = message_in(english, "Лавка откроется, когда новые отрезки закроют долг");
    n.link = "debt:" + *replay.marker;
    // Every exchange that finds the same debt queues it again; delivery stores and shows the first.
    n.record_once = true;
    n.to_bell = true;
    n.toast = true;
    n.urgent = false;
    n.bell_only = false;
    NoticeAction to_shop;
    to_shop.label = message_in(english, "В лавку");
    to_shop.primary = true;
    to_shop.view = "results";
    to_shop.hint = NoticeHint{"results", "shop"};
    n.actions.push_back(std::move(to_shop));
    return n;
}

void wallet_debt_notice(AppState& state) {
    if (!state.store) return;
    auto replay = storage::replay_wallet_debt(*state.store);
    if (!replay) {
        std::fprintf(stderr, "не удалось проверить долг кошелька: %s\n", replay.error().text().c_str());
        return;
    }
    if (auto n = wallet_debt_notice_for(*replay, state.english)) state.pending_notices.push_back(std::move(*n));
}

}  // namespace orvane::app::game
