#include "storage/rules_repo.hpp"

#include "core/text.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

namespace {

constexpr std::string_view kSeededKey = "starter_rules_seeded";

struct Patterns {
    std::vector<std::string> sites, apps;
};

Result<Patterns> patterns_of(Store& store, int scope) {
    auto rules = list_rules(store, scope);
    if (!rules) return fail(std::move(rules.error()));
    Patterns out;
    for (StoredRule& rule : *rules) {
        if (rule.kind == "site") out.sites.push_back(std::move(rule.pattern));
        else if (rule.kind == "app") out.apps.push_back(std::move(rule.pattern));
    }
    return out;
}

}  // namespace

Result<std::vector<StoredRule>> list_rules(Store& store, int scope) {
    std::vector<StoredRule> out;
    auto st = store.for_each(
        "SELECT id, kind, pattern, is_builtin FROM rules WHERE (?1 = 0 AND kind IN ('app', 'site')) OR "
        "(?1 = 1 AND (kind IN ('break_app', 'break_site') OR is_builtin = 1)) ORDER BY is_builtin, kind, pattern",
        [&](const Statement& r) {
            std::string kind = r.text(1);
            if (kind.starts_with("break_")) kind.erase(0, 6);
            out.push_back({r.int64(0), std::move(kind), r.text(2), r.int64(3) != 0});
        },
        scope);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<StoredRule>> list_focus_rules(Store& store) { return list_rules(store, kFocusScope); }
Result<std::vector<StoredRule>> list_break_rules(Store& store) { return list_rules(store, kBreakScope); }

Result<int64_t> add_rule(Store& store, std::string_view kind, std::string_view pattern, core::UtcTime now) {
    const std::string trimmed(core::trim_white_space(pattern));
    auto added = store.execute(
        "INSERT INTO rules (kind, pattern, created_at) VALUES (?1, ?2, ?3) ON CONFLICT(kind, pattern) DO NOTHING", kind,
        trimmed, utc_text(now));
    if (!added) return fail(std::move(added.error()));
    auto id = store.query_value<int64_t>("SELECT id FROM rules WHERE kind = ?1 AND pattern = ?2", kind, trimmed);
    if (!id) return fail(std::move(id.error()));
    if (!*id) return fail(StorageError::sqlite(1 /* SQLITE_ERROR */, "rule not found after insert"));
    return **id;
}

Result<int64_t> add_break_rule(Store& store, std::string_view kind, std::string_view pattern, core::UtcTime now) {
    return add_rule(store, "break_" + std::string(kind), pattern, now);
}

Result<int64_t> delete_focus_rule(Store& store, int64_t id) {
    return store.execute("DELETE FROM rules WHERE id = ?1 AND is_builtin = 0 AND kind IN ('app', 'site')", id);
}

Result<int64_t> delete_break_rule(Store& store, int64_t id) {
    return store.execute("DELETE FROM rules WHERE id = ?1 AND is_builtin = 0 AND kind IN ('break_app', 'break_site')", id);
}

Status seed_builtin_rules(Store& store, core::UtcTime now) {
    auto insert = store.prepare(
        "INSERT INTO rules (kind, pattern, is_builtin, created_at) VALUES ('app', ?1, 1, ?2) "
        "ON CONFLICT(kind, pattern) DO NOTHING");
    if (!insert) return fail(std::move(insert.error()));
    const std::string stamp = utc_text(now);
    for (std::string_view pattern : kBuiltinRulePatterns) {
        insert->reset();
        if (auto st = insert->bind_all(pattern, stamp); !st) return st;
        if (auto st = insert->run(); !st) return st;
    }
    return {};
}

Status seed_starter_rules(Store& store, core::UtcTime now) {
    auto seeded = get_setting(store, kSeededKey);
    if (!seeded) return fail(std::move(seeded.error()));
    if (*seeded) return {};
    for (std::string_view program : kStarterPrograms)
        if (auto id = add_rule(store, "app", program, now); !id) return fail(std::move(id.error()));
    for (std::string_view site : kStarterSites)
        if (auto id = add_rule(store, "site", site, now); !id) return fail(std::move(id.error()));
    return set_setting(store, kSeededKey, "1");
}

Result<core::RuleSet> load_rule_sets(Store& store) {
    auto focus = patterns_of(store, kFocusScope);
    if (!focus) return fail(std::move(focus.error()));
    auto breaks = patterns_of(store, kBreakScope);
    if (!breaks) return fail(std::move(breaks.error()));
    core::RuleSet set = core::compile_rules(focus->sites, focus->apps);
    core::install_rules(set, breaks->sites, breaks->apps);
    return set;
}

}  // namespace orvane::storage
