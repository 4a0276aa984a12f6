// Saved task views: listed with the account pair, saved and deleted under it and under the
// revision the form started from. The repository's refusals arrive with their stored-data prefix.
#include "app/account/auth.hpp"
#include "app/cmd/tasks.hpp"
#include "app/cmd/timer_profiles.hpp"
#include "app/cmd/workflow/workflow.hpp"
#include "app/dispatch/args.hpp"
#include "app/ground/app.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/service/sync_signal.hpp"
#include "storage/segments_repo.hpp"
#include "storage/workspace_repo.hpp"

namespace orvane::app::cmd {

namespace {

template <class E, size_t N>
E enum_of(const Json& v, const std::array<std::string_view, N>& names, E fallback) {
    if (!v.is_string()) return fallback;
    for (size_t i = 0; i < N; ++i)
        if (names[i] == v.get_ref<const std::string&>()) return static_cast<E>(i);
    return fallback;
}

// The decoded argument (every member present, absent ones null) with the record's defaults.
storage::SavedView saved_view_of(const Json& v) {
    storage::SavedView view;
    view.id = v["id"].get<std::string>();
    view.name = v["name"].get<std::string>();
    if (v["position"].is_number_unsigned()) view.position = static_cast<uint32_t>(v["position"].get<uint64_t>());
    if (v["revision"].is_string()) view.revision = v["revision"].get<std::string>();
    if (v["deleted"].is_boolean()) view.deleted = v["deleted"].get<bool>();
    const Json& f = v["filters"];
    storage::ViewFilters& filters = view.filters;
    if (f["all_lists"].is_boolean()) filters.all_lists = f["all_lists"].get<bool>();
    if (f["list_id"].is_number_integer()) filters.list_id = f["list_id"].get<int64_t>();
    // The names follow the enumerators' order (the argument table's lists).
    filters.status = enum_of(f["status"], kViewStatusNames, storage::ViewStatus::Open);
    filters.date = enum_of(f["date"], kViewDateNames, storage::ViewDate::Any);
    filters.estimate = enum_of(f["estimate"], kViewEstimateNames, storage::ViewEstimate::Any);
    if (f["priority"].is_string()) filters.priority = f["priority"].get<std::string>();
    return view;
}

Json view_json(const storage::SavedView& view) { return Json::parse(storage::write_saved_view(view)); }

BodyResult saved_views_action(App& app, const Args& args) {
    const core::UtcTime now = clock_now(app);
    return with_store(app, [&](AppState&, bool en, storage::Store& store) -> BodyResult {
        const std::string& action = args.text("action");
        if (action == "list") {
            auto views = storage::list_saved_views(store);
            if (!views) return std::unexpected(views.error().text());
            Json out = Json::object();
            out["items"] = Json::array();
            for (const auto& v : *views) out["items"].push_back(view_json(v));
            out["generation"] = session_generation(app);
            out["scope"] = database_scope(store);
            return out;
        }
        if (!account_pair_matches(app, store, args.opt_u64("generation"), args.opt_text("scope")))
            return std::unexpected(message_in(en, "Аккаунт сменился. Откройте форму заново."));
        if (action != "save" && action != "delete") return std::unexpected(std::string("unknown saved view action"));
        if (!args.has("value")) return std::unexpected(std::string("missing saved view"));
        storage::SavedView view = saved_view_of(args.value("value"));
        view.deleted = action == "delete";
        const auto expected = args.opt_text("expected");
        auto saved = storage::save_saved_view(store, std::move(view),
                                              expected ? std::optional<std::string_view>(*expected) : std::nullopt,
                                              storage::revision_text(now));
        if (!saved) return std::unexpected(saved.error().text());
        wake_sync();
        app.events().emit_all("tasks:touched", Json(nullptr));
        return view_json(*saved);
    });
}

}  // namespace

void register_saved_view_commands(Dispatcher& d) {
    register_record("ViewFilters", {{"all_lists", "bool?"},
                                    {"list_id", "i64?"},
                                    {"status", "ViewStatus?"},
                                    {"date", "ViewDate?"},
                                    {"estimate", "ViewEstimate?"},
                                    {"priority", "text?"}});
    register_record("SavedView", {{"id", "text"},
                                  {"name", "text"},
                                  {"filters", "ViewFilters"},
                                  {"position", "u32?"},
                                  {"revision", "text?"},
                                  {"deleted", "bool?"}});
    d.register_body("saved_views_action", &saved_views_action);
}

}  // namespace orvane::app::cmd
