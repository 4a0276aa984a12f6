// The connection, statements and transaction guards over the SQLite C interface.
#include "storage/store.hpp"

#include <sqlite3.h>

#include <functional>
#include <unordered_map>

#include "storage/sql_text.hpp"

namespace orvane::storage {

namespace {

StorageError error_of(sqlite3* db, int rc) {
    // sqlite3_errmsg names the failing constraint or object; without a connection only the code is known.
    return StorageError::sqlite(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

namespace detail {

struct CacheSlot {
    sqlite3_stmt* stmt = nullptr;
    const std::string* text = nullptr;  // the key it is stored under
    uint64_t used = 0;                  // the cache's tick when last taken
    uint64_t epoch = 0;                 // the schema epoch it was compiled in
    bool out = false;                   // held by a Statement now
};

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The Store's compiled statements by their text. A statement in use stays listed (marked out),
// so the same text asked for again meanwhile gets an uncached one of its own.
class StatementCache {
public:
    std::unordered_map<std::string, CacheSlot, TextHash, std::equal_to<>> slots;
    uint64_t tick = 0;
    // Moves on whenever the schema may have changed; a statement compiled in an earlier epoch is
    // finalized rather than used again. SQLite would recompile such a statement on its next step
    // by itself, but until then its columns and errors would still be the old schema's.
    uint64_t epoch = 0;
    uint64_t swept_epoch = 0;
    // Statements pointing here; a cache whose Store closed before they came back lives until the
    // last one does.
    size_t holders = 0;
    bool closed = false;

    // Finalizes every idle statement of an earlier epoch (all of them: a statement comes back
    // idle only in the current epoch once it is swept) and forgets it.
    void sweep() noexcept {
        for (auto it = slots.begin(); it != slots.end();) {
            if (it->second.out) {
                ++it;
            } else {
                sqlite3_finalize(it->second.stmt);
                it = slots.erase(it);
            }
        }
        swept_epoch = epoch;
    }

    // Makes room for one more by finalizing the least recently used idle statement; false when
    // every statement is in use.
    bool evict_one() noexcept {
        auto victim = slots.end();
        for (auto it = slots.begin(); it != slots.end(); ++it)
            if (!it->second.out && (victim == slots.end() || it->second.used < victim->second.used)) victim = it;
        if (victim == slots.end()) return false;
        sqlite3_finalize(victim->second.stmt);
        slots.erase(victim);
        return true;
    }

    // A statement back from use, already reset and cleared.
    void give_back(CacheSlot* slot) noexcept {
        slot->out = false;
        if (!closed && slot->epoch == epoch) return;
        sqlite3_finalize(slot->stmt);
        slots.erase(slots.find(std::string_view(*slot->text)));
    }

    void drop_holder() noexcept {
        if (--holders == 0 && closed) delete this;
    }

    // The Store is closing: idle statements go now, the ones in use when they come back.
    void close() noexcept {
        closed = true;
        ++epoch;
        sweep();
        if (holders == 0) delete this;
    }
};

}  // namespace detail

namespace {

// The authorizer, used only to notice what changes the schema or the set of attached files.
int note_schema_change(void* cache, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
        ++static_cast<detail::StatementCache*>(cache)->epoch;
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      stmt_(std::exchange(o.stmt_, nullptr)),
      cache_(std::exchange(o.cache_, nullptr)),
      slot_(std::exchange(o.slot_, nullptr)),
      changes_schema_(std::exchange(o.changes_schema_, false)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        release();
        db_ = std::exchange(o.db_, nullptr);
        stmt_ = std::exchange(o.stmt_, nullptr);
        cache_ = std::exchange(o.cache_, nullptr);
        slot_ = std::exchange(o.slot_, nullptr);
        changes_schema_ = std::exchange(o.changes_schema_, false);
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
    if (slot_) {
        // Reset before it goes back: a statement left mid-way holds its read (or write) lock.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        cache_->give_back(slot_);
    } else {
        sqlite3_finalize(stmt_);
    }
    if (cache_) cache_->drop_holder();
    db_ = nullptr;
    stmt_ = nullptr;
    cache_ = nullptr;
    slot_ = nullptr;
    changes_schema_ = false;
}

StorageError Statement::error(int rc) const { return error_of(db_, rc); }

Status Statement::bind(int index, std::nullptr_t) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) return fail(error(rc));
    return {};
}

Status Statement::bind(int index, int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) return fail(error(rc));
    return {};
}

Status Statement::bind(int index, double value) {
    int rc = sqlite3_bind_double(stmt_, index, value);
    if (rc != SQLITE_OK) return fail(error(rc));
    return {};
}

Status Statement::bind(int index, std::string_view value) {
    int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return fail(error(rc));
    return {};
}

Status Statement::bind(int index, Blob value) {
    // A zero-length span may carry a null pointer, which SQLite would bind as NULL.
    static const uint8_t empty = 0;
    const void* data = value.bytes.empty() ? &empty : value.bytes.data();
    int rc = sqlite3_bind_blob64(stmt_, index, data, value.bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return fail(error(rc));
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    // Compiling it already moved the epoch on; what was cached between then and now was compiled
    // against the schema before this step.
    if (changes_schema_) ++cache_->epoch;
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(error(rc));
}

Status Statement::run() {
    for (;;) {
        auto more = step();
        if (!more) return fail(std::move(more.error()));
        if (!*more) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
    const char* name = sqlite3_column_name(stmt_, col);
    return name ? name : "";
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string_view Statement::text_view(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return {};
    return {p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::string Statement::text(int col) const { return std::string(text_view(col)); }

std::vector<uint8_t> Statement::blob(int col) const {
    auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    if (!p) return {};
    return {p, p + sqlite3_column_bytes(stmt_, col)};
}

// ---- Store ----

Result<Store> Store::open_connection(const std::filesystem::path& absolute_path) {
    const std::string name = absolute_path.string();
    if (!absolute_path.is_absolute())
        return fail(StorageError::sqlite(SQLITE_CANTOPEN, "unable to open database file: path is not absolute: " + name));
    // No SQLITE_OPEN_URI, and an absolute name never starts with "file:", so a build that reads
    // URIs by default still sees a plain file name.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        StorageError e = StorageError::sqlite(rc, std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ": " + name);
        sqlite3_close_v2(db);
        return fail(std::move(e));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return Store(db, absolute_path);
}

Store::Store(sqlite3* db, std::filesystem::path path)
    : db_(db), cache_(new detail::StatementCache), path_(std::move(path)) {
    sqlite3_set_authorizer(db_, note_schema_change, cache_);
}

Store::Store(Store&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), cache_(std::exchange(o.cache_, nullptr)), path_(std::move(o.path_)) {}

Store& Store::operator=(Store&& o) noexcept {
    if (this != &o) {
        close();
        db_ = std::exchange(o.db_, nullptr);
        cache_ = std::exchange(o.cache_, nullptr);
        path_ = std::move(o.path_);
    }
    return *this;
}

Store::~Store() { close(); }

void Store::close() noexcept {
    // The authorizer comes off first: a statement still in use may recompile after the cache is
    // gone. The cache finalizes what it holds, so sqlite3_close_v2 waits only for statements in use.
    if (db_) sqlite3_set_authorizer(db_, nullptr, nullptr);
    if (cache_) std::exchange(cache_, nullptr)->close();
    sqlite3_close_v2(std::exchange(db_, nullptr));
}

void Store::clear_statement_cache() {
    if (!cache_) return;
    ++cache_->epoch;
    cache_->sweep();
}

size_t Store::cached_statements() const { return cache_ ? cache_->slots.size() : 0; }

StorageError Store::error(int rc) const { return error_of(db_, rc); }

Status Store::exec(std::string_view sql) {
    std::string text(sql);  // sqlite3_exec needs a terminated string
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(error(rc));
    return {};
}

Result<Statement> Store::prepare(std::string_view sql) {
    // A moved-from Store has neither; SQLite reports the misuse.
    if (!cache_) {
        sqlite3_stmt* none = nullptr;
        return fail(error(sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &none, nullptr)));
    }
    detail::StatementCache& cache = *cache_;
    if (cache.swept_epoch != cache.epoch) cache.sweep();
    auto found = cache.slots.find(sql);
    if (found != cache.slots.end() && !found->second.out) {
        detail::CacheSlot& slot = found->second;
        slot.out = true;
        slot.used = ++cache.tick;
        Statement out(db_, slot.stmt);
        out.cache_ = &cache;
        out.slot_ = &slot;
        ++cache.holders;
        return out;
    }
    // A text already in use now is compiled again for this use alone.
    const bool keep =
        found == cache.slots.end() && (cache.slots.size() < kStatementCacheSize || cache.evict_one());
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const uint64_t epoch_before = cache.epoch;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                                &stmt, &tail);
    if (rc != SQLITE_OK) return fail(error(rc));
    Statement out(db_, stmt);
    if (!stmt) return fail(StorageError::sqlite(SQLITE_MISUSE, "empty statement"));
    const bool changes_schema = cache.epoch != epoch_before;
    // A second statement in the text would silently never run.
    const char* end = sql.data() + sql.size();
    if (tail && tail < end) {
        sqlite3_stmt* rest = nullptr;
        rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &rest, nullptr);
        sqlite3_finalize(rest);
        if (rc != SQLITE_OK) return fail(error(rc));
        if (rest) return fail(StorageError::sqlite(SQLITE_MISUSE, "more than one statement in one prepare"));
    }
    if (changes_schema) {
        out.cache_ = &cache;
        out.changes_schema_ = true;
        ++cache.holders;
    } else if (keep) {
        auto pos = cache.slots.emplace(std::string(sql), detail::CacheSlot{}).first;
        pos->second = {stmt, &pos->first, ++cache.tick, cache.epoch, true};
        out.cache_ = &cache;
        out.slot_ = &pos->second;
        ++cache.holders;
    }
    return out;
}

int64_t Store::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Store::changes() const { return sqlite3_changes64(db_); }
bool Store::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// ---- guards ----

Result<Transaction> Transaction::begin(Store& store, TxBehavior behavior) {
    auto st = store.exec(behavior == TxBehavior::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    if (!st) return fail(std::move(st.error()));
    return Transaction(store);
}

Status Transaction::commit() {
    if (!store_) return fail(StorageError::sqlite(SQLITE_MISUSE, "transaction already ended"));
    auto st = store_->exec("COMMIT");
    if (st) store_ = nullptr;
    return st;
}

Status Transaction::rollback() {
    if (!store_) return fail(StorageError::sqlite(SQLITE_MISUSE, "transaction already ended"));
    Store* s = std::exchange(store_, nullptr);
    // SQLite may already have rolled back by itself (a full disk, an interrupt).
    if (!s->in_transaction()) return {};
    return s->exec("ROLLBACK");
}

Transaction::~Transaction() {
    if (store_) (void)rollback();
}

Result<Savepoint> Savepoint::begin(Store& store, std::string_view name) {
    if (!is_plain_identifier(name)) return fail(StorageError::sqlite(SQLITE_MISUSE, "bad savepoint name"));
    std::string n(name);
    auto st = store.exec("SAVEPOINT " + n);
    if (!st) return fail(std::move(st.error()));
    return Savepoint(store, std::move(n));
}

Status Savepoint::release() {
    if (!store_) return fail(StorageError::sqlite(SQLITE_MISUSE, "savepoint already ended"));
    auto st = store_->exec("RELEASE " + name_);
    if (st) store_ = nullptr;
    return st;
}

Status Savepoint::rollback() {
    if (!store_) return fail(StorageError::sqlite(SQLITE_MISUSE, "savepoint already ended"));
    Store* s = std::exchange(store_, nullptr);
    if (!s->in_transaction()) return {};
    return s->exec("ROLLBACK TO " + name_ + "; RELEASE " + name_);
}

Savepoint::~Savepoint() {
    if (store_) (void)rollback();
}

}  // namespace orvane::storage
