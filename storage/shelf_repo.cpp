#include "storage/shelf_repo.hpp"

#include "storage/repo_reads.hpp"

namespace orvane::storage {

namespace {

Result<std::vector<ShelfItem>> read_items(Store& store, std::string_view sql) {
    std::vector<ShelfItem> out;
    auto st = store.for_each(sql, [&](const Statement& r) -> Status {
        auto rank = narrow_int<uint8_t>(r.int64(1));
        if (!rank) return fail(std::move(rank.error()));
        out.push_back({r.text(0), *rank, r.text(2)});
        return {};
    });
    if (!st) return fail(std::move(st.error()));
    return out;
}

}  // namespace

Result<std::vector<ShelfItem>> list_shelf_items(Store& store) {
    return read_items(store, "SELECT week_start, rank, earned_at FROM shelf_items ORDER BY week_start DESC");
}

Result<std::optional<ShelfItem>> latest_shelf_item(Store& store) {
    auto items = read_items(store, "SELECT week_start, rank, earned_at FROM shelf_items ORDER BY week_start DESC LIMIT 1");
    if (!items) return fail(std::move(items.error()));
    if (items->empty()) return std::optional<ShelfItem>{};
    return std::optional<ShelfItem>{std::move(items->front())};
}

Result<bool> insert_shelf_item(Store& store, std::string_view week_start, uint8_t rank, core::UtcTime at) {
    auto changed = store.execute(
        "INSERT INTO shelf_items (week_start, rank, earned_at) VALUES (?1, ?2, ?3) ON CONFLICT(week_start) DO NOTHING",
        week_start, rank, core::format_utc(at));
    if (!changed) return fail(std::move(changed.error()));
    return *changed != 0;
}

Status set_shelf_rank(Store& store, std::string_view week_start, uint8_t rank) {
    auto changed = store.execute("UPDATE shelf_items SET rank = ?2 WHERE week_start = ?1", week_start, rank);
    if (!changed) return fail(std::move(changed.error()));
    return {};
}

nlohmann::ordered_json shelf_item_json(const ShelfItem& item) {
    return {{"week_start", item.week_start}, {"rank", item.rank}, {"earned_at", item.earned_at}};
}

}  // namespace orvane::storage
