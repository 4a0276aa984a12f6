#include "storage/settings_repo.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>

namespace orvane::storage {

bool is_local_only_setting(std::string_view key) {
    return std::find(kLocalOnlySettingKeys.begin(), kLocalOnlySettingKeys.end(), key) != kLocalOnlySettingKeys.end();
}

Result<std::optional<std::string>> get_setting(Store& store, std::string_view key) {
    return store.query_value<std::string>("SELECT value FROM settings WHERE key = ?1", key);
}

Status set_setting(Store& store, std::string_view key, std::string_view value) {
    auto r = store.execute(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
        value);
    if (!r) return fail(std::move(r.error()));
    return {};
}

Status seed_setting(Store& store, std::string_view key, std::string_view value) {
    auto r = store.execute(
        "INSERT INTO settings (key, value, device_id, updated_at) "
        "VALUES (?1, ?2, COALESCE((SELECT value FROM settings WHERE key = 'device_id'), ''), '1970-01-01T00:00:00Z') "
        "ON CONFLICT(key) DO NOTHING",
        key, value);
    if (!r) return fail(std::move(r.error()));
    return {};
}

Result<std::map<std::string, std::string>> read_all_settings(Store& store) {
    std::map<std::string, std::string> out;
    auto st = store.for_each("SELECT key, value FROM settings",
                             [&](const Statement& s) { out.emplace(s.text(0), s.text(1)); });
    if (!st) return fail(std::move(st.error()));
    return out;
}

bool is_valid_device_id(std::string_view id) { return id.find_first_not_of('0') != std::string_view::npos; }

namespace {

// Clock, a stack address and the process id, mixed by the first steps of MurmurHash3's finaliser:
// different on every run, with no need for a random source.
std::string make_device_id() {
    int local = 0;
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    unsigned __int128 n = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
    const auto lo = static_cast<uint64_t>(n);
    const auto hi = static_cast<uint64_t>(n >> 64);
    const auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&local));
    const auto p = static_cast<uint64_t>(static_cast<uint32_t>(getpid()));
    uint64_t x = lo ^ hi ^ std::rotl(a, 29) ^ std::rotl(p, 47);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return fmt::format("{:016x}", x);
}

}  // namespace

Result<std::string> ensure_device_id(Store& store) {
    auto stored = get_setting(store, "device_id");
    if (!stored) return fail(std::move(stored.error()));
    if (*stored && is_valid_device_id(**stored)) return std::move(**stored);
    std::string id = make_device_id();
    if (auto st = set_setting(store, "device_id", id); !st) return fail(std::move(st.error()));
    return id;
}

}  // namespace orvane::storage
