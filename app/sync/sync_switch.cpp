#include "app/sync/sync_switch.hpp"

#include <cstdio>

#include "app/account/auth.hpp"
#include "app/service/sync_signal.hpp"
#include "app/settings/settings_read.hpp"
#include "core/text.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::app {
SyncSwitchStatus turn_sync_on(storage::Store& store, std::string_view base) {
    if (auto ok = storage::enable_sync(store); !ok) return std::unexpected(ok.error().text());
    if (auto ok = storage::set_setting(store, "sync_api", base); !ok) return std::unexpected(ok.error().text());
    return {};
}

SyncSwitchStatus turn_sync_off(storage::Store& store) {
    if (auto ok = storage::disable_sync(store); !ok) return std::unexpected(ok.error().text());
    return {};
}

SyncSwitchStatus sync_on_if_api_changed(storage::Store& store, std::string_view base) {
    auto on = storage::sync_is_on(store);
    if (!on) return std::unexpected(on.error().text());
    auto api = storage::get_setting(store, "sync_api");
    if (!api) return std::unexpected(api.error().text());
    if (*on && *api && **api == base) return {};
    return turn_sync_on(store, base);
}

SyncSwitchStatus ensure_sync_on(storage::Store& store) {
    auto on = storage::sync_is_on(store);
    if (!on) return std::unexpected(on.error().text());
    if (*on) return {};
    std::string base(default_api_url());
    if (auto api = storage::get_setting(store, "api_url"); api && *api && !core::trim_white_space(**api).empty())
        base = **api;
    return turn_sync_on(store, base);
}

std::expected<std::string, std::string> read_pull_cursor(storage::Store& store) {
    auto cursor = storage::get_setting(store, "sync_pull_cursor");
    if (!cursor) return std::unexpected(cursor.error().text());
    return cursor->value_or("");
}

void disable_sync_logged(SharedState& shared) {
    auto state = lock_state(shared);
    if (auto ok = turn_sync_off(*state->store); !ok)
        std::fprintf(stderr, "обмен не выключился: %s\n", ok.error().c_str());
}

ApiError local_error(std::string message) { return {"local", std::move(message)}; }

std::vector<std::vector<Json>> split_by_json_size(std::vector<Json> values, size_t budget) {
    std::vector<std::vector<Json>> groups;
    size_t last_size = 0;
    for (Json& v : values) {
        const size_t len = dump_json(v).size();
        if (!groups.empty() && last_size + len <= budget) {
            groups.back().push_back(std::move(v));
            last_size += len;
        } else {
            groups.emplace_back();
            groups.back().push_back(std::move(v));
            last_size = len;
        }
    }
    return groups;
}

std::expected<storage::PushBatch, std::string> read_push_batch(storage::Store& store) {
    auto batch = storage::load_push_batch(store, kSyncBatchLimit);
    if (!batch) return std::unexpected(batch.error().text());
    return std::move(*batch);
}

std::expected<void, ApiError> lock_state_for_generation(SharedState& shared, Auth& auth, uint64_t generation,
                                                        const std::function<void(AppState&)>& step) {
    StateGuard state = lock_state(shared);
    if (session_generation(auth) != generation) return std::unexpected(local_error(std::string(kSignInChanged)));
    step(*state);
    return {};
}

}  // namespace orvane::app
