// The wished good once the wallet covers it, for the wish news of a recount.
#include "app/days/counting.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::stats {

Out<std::optional<AffordableWish>> affordable_wish(storage::Store& store, int64_t balance) {
    auto wish = storage::get_setting(store, "wish");
    if (!wish) return std::unexpected(wish.error().text());
    if (!*wish) return std::optional<AffordableWish>{};
    auto good = core::find_shop_good(**wish);
    if (!good || !good->sold) return std::optional<AffordableWish>{};
    if (balance < static_cast<int64_t>(good->cost)) return std::optional<AffordableWish>{};
    return std::optional<AffordableWish>{AffordableWish{std::string(good->code), std::string(good->title), good->cost}};
}

}  // namespace orvane::app::stats
