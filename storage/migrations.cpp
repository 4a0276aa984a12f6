// The schema-script loop: each script in its own transaction, user_version set inside it, so a
// crash or a failing script leaves the file at the last committed version.
#include <fmt/format.h>

#include "storage/schema.hpp"
#include "storage/store.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::storage {

Result<uint32_t> read_user_version(Store& store) {
    auto v = store.query_value<int64_t>("PRAGMA user_version");
    if (!v) return fail(std::move(v.error()));
    // Stored as a signed 32-bit number; a later version may have written any bit pattern.
    return static_cast<uint32_t>(v->value_or(0));
}

Status refuse_foreign_file(Store& store) {
    auto version = read_user_version(store);
    if (!version) return fail(std::move(version.error()));
    if (*version != 0) return {};
    auto tables = store.query_value<int64_t>("SELECT count(*) FROM sqlite_schema WHERE substr(name, 1, 7) <> 'sqlite_'");
    if (!tables) return fail(std::move(tables.error()));
    if (tables->value_or(0) == 0) return {};
    return fail(StorageError::sqlite(26 /* SQLITE_NOTADB */,
                                     fmt::format("не база профиля: в файле {} таблицы другой программы",
                                                 store.path().string())));
}

Result<uint32_t> apply_schema_scripts(Store& store, std::span<const std::string_view> scripts) {
    auto version = read_user_version(store);
    if (!version) return version;
    uint32_t reached = *version;
    for (size_t i = 0; i < scripts.size(); ++i) {
        const auto n = static_cast<uint32_t>(i + 1);
        if (n <= reached) continue;
        auto tx = Transaction::begin(store);
        if (!tx) return fail(std::move(tx.error()));
        if (auto st = store.exec(scripts[i]); !st) return fail(std::move(st.error()));
        if (auto st = store.exec(fmt::format("PRAGMA user_version = {}", n)); !st) return fail(std::move(st.error()));
        if (auto st = tx->commit(); !st) return fail(std::move(st.error()));
        reached = n;
    }
    return reached;
}

Result<uint32_t> run_migrations(Store& store, std::span<const std::string_view> scripts) {
    if (auto r = apply_schema_scripts(store, scripts); !r) return r;
    if (auto st = build_sync_triggers(store); !st) return fail(std::move(st.error()));
    return static_cast<uint32_t>(scripts.size());
}

Result<uint32_t> run_migrations(Store& store) { return run_migrations(store, schema_scripts()); }

}  // namespace orvane::storage
