#include "platform/linux/secret_service.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include <libsecret/secret.h>
#include <sodium.h>

namespace orvane::platform {
namespace {

using Key = std::array<uint8_t, kSecretKeyBytes>;

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "app.orvane.SealKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* kPurpose = "sign-in-key";

// Key fetch and creation as one step, so two threads never make two keys.
std::mutex& key_mutex() {
    static std::mutex mu;
    return mu;
}

// libsecret's own owner types, released when the scope ends.
struct GObjectFree {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GOwned = std::unique_ptr<T, GObjectFree>;

struct ListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct TableFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueFree {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// The session's service; none when the bus or the service cannot be reached.
GOwned<SecretService> service() {
    GError* error = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return GOwned<SecretService>(s);
}

std::unique_ptr<GHashTable, TableFree> key_attributes() {
    return std::unique_ptr<GHashTable, TableFree>(secret_attributes_build(key_schema(), "purpose", kPurpose, nullptr));
}

std::optional<Key> key_from_hex(const char* hex, size_t hex_len) {
    Key key{};
    size_t len = 0;
    const bool ok = sodium_hex2bin(key.data(), key.size(), hex, hex_len, nullptr, &len, nullptr) == 0 &&
                    len == key.size() && hex_len == key.size() * 2;
    if (!ok) {
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

enum class Found { key, none, locked };

// The stored key. Nothing here ever asks the user: a locked item, or a collection that would
// have to be unlocked or made first, counts as no key (a prompt without a display fails, and
// under a display it would wait for a person who may not be there).
Found lookup_key(SecretService* s, std::optional<Key>& out) {
    GError* error = nullptr;
    auto attributes = key_attributes();
    std::unique_ptr<GList, ListFree> items(secret_service_search_sync(
        s, key_schema(), attributes.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error));
    if (error != nullptr) {
        g_error_free(error);
        return Found::locked;
    }
    bool locked = false;
    for (GList* l = items.get(); l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        std::unique_ptr<SecretValue, ValueFree> value(secret_item_get_secret(item));
        if (!value) continue;
        gsize len = 0;
        const gchar* hex = secret_value_get(value.get(), &len);
        if (hex == nullptr) continue;
        if ((out = key_from_hex(hex, len))) return Found::key;
    }
    return locked ? Found::locked : Found::none;
}

// A new key in the default collection, only when that collection exists and is unlocked.
std::optional<Key> create_key(SecretService* s) {
    GError* error = nullptr;
    GOwned<SecretCollection> collection(
        secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) g_error_free(error);
    if (!collection || secret_collection_get_locked(collection.get())) return std::nullopt;
    Key key{};
    randombytes_buf(key.data(), key.size());
    std::array<char, kSecretKeyBytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
    std::unique_ptr<SecretValue, ValueFree> value(secret_value_new(hex.data(), kSecretKeyBytes * 2, "text/plain"));
    sodium_memzero(hex.data(), hex.size());
    auto attributes = key_attributes();
    error = nullptr;
    GOwned<SecretItem> item(secret_item_create_sync(collection.get(), key_schema(), attributes.get(), "Orvane sign-in key",
                                                    value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
    if (error != nullptr) g_error_free(error);
    if (!item) {
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

}  // namespace

std::expected<std::vector<uint8_t>, SecretError> SecretServiceProtector::protect_secret(std::span<const uint8_t> plain) {
    if (sodium_init() < 0) return std::unexpected(SecretError::encrypt);
    std::lock_guard lock(key_mutex());
    auto s = service();
    if (!s) return std::unexpected(SecretError::encrypt);
    std::optional<Key> key;
    // A key that is there but locked is never replaced by a new one.
    if (lookup_key(s.get(), key) == Found::none) key = create_key(s.get());
    if (!key) return std::unexpected(SecretError::encrypt);
    auto sealed = seal_secret(*key, plain, kSecretLabel);
    sodium_memzero(key->data(), key->size());
    return sealed;
}

std::expected<std::vector<uint8_t>, SecretError> SecretServiceProtector::unprotect_secret(std::span<const uint8_t> sealed) {
    if (sodium_init() < 0) return std::unexpected(SecretError::decrypt);
    std::optional<Key> key;
    {
        std::lock_guard lock(key_mutex());
        if (auto s = service()) (void)lookup_key(s.get(), key);
    }
    if (!key) return std::unexpected(SecretError::decrypt);
    auto opened = open_secret(*key, sealed, kSecretLabel);
    sodium_memzero(key->data(), key->size());
    return opened;
}

}  // namespace orvane::platform
