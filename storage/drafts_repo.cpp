#include "storage/drafts_repo.hpp"

namespace orvane::storage {

Result<std::optional<std::string>> read_draft(Store& store, std::string_view key) {
    return store.query_value<std::string>("SELECT value FROM local_drafts WHERE key=?1", key);
}

Status write_draft(Store& store, std::string_view key, std::string_view value) {
    auto r = store.execute(
        "INSERT INTO local_drafts(key,value,updated_at) VALUES(?1,?2,strftime('%Y-%m-%dT%H:%M:%SZ','now'))"
        " ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_at=excluded.updated_at",
        key, value);
    if (!r) return fail(std::move(r.error()));
    return {};
}

Status clear_draft(Store& store, std::string_view key) {
    auto r = store.execute("DELETE FROM local_drafts WHERE key=?1", key);
    if (!r) return fail(std::move(r.error()));
    return {};
}

}  // namespace orvane::storage
