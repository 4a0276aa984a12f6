#include "platform/linux/secret_service.hpp"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

using SteadyTime = std::chrono::steady_clock::time_point;

// Every protector's calls: the key's fetch and creation run one at a time (so two threads never
// make two keys), and the ends of the calls in flight are watched under the same lock.
struct KeyringCalls {
    std::mutex mu;
    std::condition_variable cv;
    bool key_busy = false;
};
KeyringCalls& keyring_calls() {
    static KeyringCalls calls;
    return calls;
}

// One seal or opening: its calls share one cancellable, cancelled by a watcher when the time is
// up (the call's own limit, or the end quitting set, whichever comes first). The watcher sleeps
// on the lock's condition and lives only while the call does.
class BoundedCall {
public:
    BoundedCall(SteadyTime limit_end, const std::optional<SteadyTime>& end_by)
        : limit_end_(limit_end), end_by_(end_by), cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this] { watch(); });
    }
    ~BoundedCall() {
        KeyringCalls& calls = keyring_calls();
        {
            std::lock_guard lock(calls.mu);
            if (holds_key_) calls.key_busy = false;
            done_ = true;
        }
        calls.cv.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // The key's turn; false when the time ran out first.
    bool take_key_turn() {
        KeyringCalls& calls = keyring_calls();
        std::unique_lock lock(calls.mu);
        while (calls.key_busy) {
            const SteadyTime due = due_locked();
            if (std::chrono::steady_clock::now() >= due) return false;
            calls.cv.wait_until(lock, due);
        }
        if (std::chrono::steady_clock::now() >= due_locked()) return false;
        calls.key_busy = true;
        holds_key_ = true;
        return true;
    }

private:
    SteadyTime due_locked() const { return end_by_ && *end_by_ < limit_end_ ? *end_by_ : limit_end_; }

    void watch() {
        KeyringCalls& calls = keyring_calls();
        std::unique_lock lock(calls.mu);
        while (!done_) {
            const SteadyTime due = due_locked();
            if (std::chrono::steady_clock::now() >= due) {
                lock.unlock();
                // Cancelling runs the calls' own handlers: no lock of ours held meanwhile.
                g_cancellable_cancel(cancellable_);
                return;
            }
            calls.cv.wait_until(lock, due);
        }
    }

    SteadyTime limit_end_;
    const std::optional<SteadyTime>& end_by_;  // the protector's, read under the lock
    GCancellable* cancellable_;
    bool done_ = false;       // under the lock
    bool holds_key_ = false;  // under the lock
    std::thread watcher_;
};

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

// The session's service; none when the bus or the service cannot be reached in time.
GOwned<SecretService> service(GCancellable* cancellable) {
    GError* error = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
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
Found lookup_key(SecretService* s, GCancellable* cancellable, std::optional<Key>& out) {
    GError* error = nullptr;
    auto attributes = key_attributes();
    std::unique_ptr<GList, ListFree> items(secret_service_search_sync(
        s, key_schema(), attributes.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        cancellable, &error));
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
        // Not loaded (a call cut off midway): a key may be there, so none is made over it.
        if (!value) {
            locked = true;
            continue;
        }
        gsize len = 0;
        const gchar* hex = secret_value_get(value.get(), &len);
        if (hex == nullptr) continue;
        if ((out = key_from_hex(hex, len))) return Found::key;
    }
    if (g_cancellable_is_cancelled(cancellable)) return Found::locked;
    return locked ? Found::locked : Found::none;
}

// A new key in the default collection, only when that collection exists and is unlocked.
std::optional<Key> create_key(SecretService* s, GCancellable* cancellable) {
    GError* error = nullptr;
    GOwned<SecretCollection> collection(
        secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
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
                                                    value.get(), SECRET_ITEM_CREATE_REPLACE, cancellable, &error));
    if (error != nullptr) g_error_free(error);
    if (!item) {
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

}  // namespace

SecretServiceProtector::SecretServiceProtector(std::chrono::milliseconds call_limit) : call_limit_(call_limit) {}

void SecretServiceProtector::end_calls_by(std::chrono::steady_clock::time_point deadline) {
    KeyringCalls& calls = keyring_calls();
    {
        std::lock_guard lock(calls.mu);
        if (!end_by_ || deadline < *end_by_) end_by_ = deadline;
    }
    calls.cv.notify_all();
}

std::expected<std::vector<uint8_t>, SecretError> SecretServiceProtector::protect_secret(std::span<const uint8_t> plain) {
    if (sodium_init() < 0) return std::unexpected(SecretError::encrypt);
    std::optional<Key> key;
    {
        BoundedCall call(std::chrono::steady_clock::now() + call_limit_, end_by_);
        if (!call.take_key_turn()) return std::unexpected(SecretError::encrypt);
        auto s = service(call.cancellable());
        if (!s) return std::unexpected(SecretError::encrypt);
        // A key that is there but locked is never replaced by a new one.
        if (lookup_key(s.get(), call.cancellable(), key) == Found::none) key = create_key(s.get(), call.cancellable());
    }
    if (!key) return std::unexpected(SecretError::encrypt);
    auto sealed = seal_secret(*key, plain, kSecretLabel);
    sodium_memzero(key->data(), key->size());
    return sealed;
}

std::expected<std::vector<uint8_t>, SecretError> SecretServiceProtector::unprotect_secret(std::span<const uint8_t> sealed) {
    if (sodium_init() < 0) return std::unexpected(SecretError::decrypt);
    std::optional<Key> key;
    {
        BoundedCall call(std::chrono::steady_clock::now() + call_limit_, end_by_);
        if (call.take_key_turn())
            if (auto s = service(call.cancellable())) (void)lookup_key(s.get(), call.cancellable(), key);
    }
    if (!key) return std::unexpected(SecretError::decrypt);
    auto opened = open_secret(*key, sealed, kSecretLabel);
    sodium_memzero(key->data(), key->size());
    return opened;
}

}  // namespace orvane::platform
