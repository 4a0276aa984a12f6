#include "storage/icons_repo.hpp"

#include "core/text.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

Result<std::optional<CachedIcon>> get_app_icon(Store& store, std::string_view stem) {
    auto row = store.query_value<std::optional<std::vector<uint8_t>>>("SELECT png FROM app_icons WHERE stem = ?1", stem);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<CachedIcon>{};
    return std::optional<CachedIcon>{CachedIcon{std::move(**row)}};
}

Status put_app_icon(Store& store, std::string_view stem, std::optional<std::span<const uint8_t>> png,
                    core::UtcTime now) {
    std::optional<Blob> bytes;
    if (png) bytes = Blob{*png};
    auto done = store.execute(
        "INSERT INTO app_icons (stem, png, resolved_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(stem) DO UPDATE SET png = excluded.png, resolved_at = excluded.resolved_at",
        stem, bytes, utc_text(now));
    if (!done) return fail(std::move(done.error()));
    return {};
}

Result<std::optional<std::string>> exe_path_for_app(Store& store, std::string_view name) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    // SQLite's lower() folds ASCII letters only, as ascii_lower does.
    return store.query_value<std::string>(
        "SELECT exe_path FROM activity_intervals WHERE device_id = ?1 AND exe_path IS NOT NULL "
        "AND lower(app_name) = ?2 ORDER BY started_at DESC LIMIT 1",
        *device, core::ascii_lower(name));
}

}  // namespace orvane::storage
