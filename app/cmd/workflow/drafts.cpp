// Form drafts: the account pair a form opens with, and the draft actions it sends back under it.
// Database failures answer SQLite's own text, as the pages show it.
#include "app/account/auth.hpp"
#include "app/cmd/tasks.hpp"
#include "app/cmd/timer_profiles.hpp"
#include "app/cmd/workflow/workflow.hpp"
#include "app/dispatch/args.hpp"
#include "app/ground/app.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "core/json_checked.hpp"
#include "storage/drafts_repo.hpp"

namespace orvane::app::cmd {

namespace {

constexpr size_t kMaxDraftKey = 200;
constexpr size_t kMaxDraftBytes = 200000;

BodyResult draft_context(App& app, const Args&) {
    return with_store(app, [&](AppState&, bool, storage::Store& store) -> BodyResult {
        Json out = Json::object();
        out["generation"] = session_generation(app);
        out["scope"] = database_scope(store);
        return out;
    });
}

BodyResult draft_action(App& app, const Args& args) {
    return with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        if (!account_pair_matches(app, store, args.u64("generation"), args.text("scope")))
            return std::unexpected(message_in(en, "Аккаунт сменился. Откройте форму заново."));
        const std::string& key = args.text("key");
        if (key.empty() || key.size() > kMaxDraftKey) return std::unexpected(std::string("invalid draft key"));
        const std::string& action = args.text("action");
        if (action == "clear") {
            if (auto st = storage::clear_draft(store, key); !st) return std::unexpected(st.error().message);
            return Json(nullptr);
        }
        if (action == "get") {
            auto text = storage::read_draft(store, key);
            if (!text) return std::unexpected(text.error().message);
            if (!*text) return Json(nullptr);
            auto parsed = core::read_checked_json(**text);
            if (!parsed) return std::unexpected(parsed.error());
            return std::move(parsed->value);
        }
        if (action == "set") {
            if (!args.has("value")) return std::unexpected(std::string("missing draft"));
            const std::string text = dump_json(args.value("value"));
            if (text.size() > kMaxDraftBytes) return std::unexpected(std::string("draft too large"));
            if (auto st = storage::write_draft(store, key, text); !st) return std::unexpected(st.error().message);
            return Json(nullptr);
        }
        return std::unexpected(std::string("unknown draft action"));
    });
}

}  // namespace

bool account_pair_matches(App& app, storage::Store& store, std::optional<uint64_t> generation,
                          const std::optional<std::string>& scope) {
    return generation && scope && *generation == session_generation(app) && *scope == database_scope(store);
}

void register_draft_commands(Dispatcher& d) {
    d.register_body("draft_context", &draft_context);
    d.register_body("draft_action", &draft_action);
}

}  // namespace orvane::app::cmd
