// The profile database connection and the small helpers every repository uses: prepared
// statements with typed binding and reading, one-shot queries, and RAII transaction and
// savepoint guards. Opening a profile (folders, pragmas, migrations, device id) is open_store.
//
// A Store is used by one thread at a time (the application-state lock); it has no mutex of its
// own. Statements and guards borrow the Store and must not outlive it.
//
// Store::prepare keeps the statements it compiles in a small cache keyed by their text, so the
// reads the watcher repeats every second are compiled once: a Statement taken from the cache is
// reset, cleared of its bindings and put back when it is destroyed, instead of being finalized.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "storage/storage_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace orvane::storage {

namespace detail {
class StatementCache;
struct CacheSlot;
}  // namespace detail

// Bytes bound as a BLOB.
struct Blob {
    std::span<const uint8_t> bytes;
};

// One prepared statement. Parameters are numbered from 1 (?1, ?2, ...), columns from 0.
// Text is bound as a copy, so arguments may be temporaries. One made from a handle owns it and
// finalizes it; one from Store::prepare may go back to the Store's cache instead (reset first, so
// it holds no lock there).
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Statement(Statement&& o) noexcept;
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Status bind(int index, std::nullptr_t);
    Status bind(int index, int64_t value);
    Status bind(int index, double value);
    Status bind(int index, std::string_view value);
    Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Status bind(int index, Blob value);
    // Other integers and bool go in as 64-bit integers; an unsigned value above INT64_MAX is refused.
    template <std::integral T>
    Status bind(int index, T value);
    // nullopt binds NULL.
    template <class T>
    Status bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    // Binds the arguments to ?1, ?2, ... in order.
    template <class... A>
    Status bind_all(const A&... args);

    // Advances: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps to the end, ignoring any rows.
    Status run();
    // Ready to run again: resets and clears every binding.
    void reset();

    int column_count() const;
    std::string column_name(int col) const;
    bool is_null(int col) const;
    int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    // Valid only until the next step, reset or destruction.
    std::string_view text_view(int col) const;
    std::vector<uint8_t> blob(int col) const;

    // Typed read: integers, bool, double, std::string, std::vector<uint8_t>, and std::optional of
    // those (nullopt for NULL). A NULL read as a plain type gives 0 or empty, as SQLite does.
    template <class T>
    T get(int col) const;
    // Columns 0.. n-1 of the current row as a tuple.
    template <class... Cols>
    std::tuple<Cols...> row() const {
        return row_impl<Cols...>(std::index_sequence_for<Cols...>{});
    }
    // Calls on_row(const Statement&) for every remaining row. on_row returns void or Status;
    // an error stops the walk and is returned.
    template <class F>
    Status each_row(F&& on_row);

    sqlite3_stmt* handle() const { return stmt_; }

private:
    template <class... Cols, size_t... I>
    std::tuple<Cols...> row_impl(std::index_sequence<I...>) const {
        return std::tuple<Cols...>(get<Cols>(static_cast<int>(I))...);
    }
    StorageError error(int rc) const;
    friend class Store;
    // Finalizes the statement, or puts it back in the cache it came from.
    void release() noexcept;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    // Set for a statement that came from the cache, or one that changes the schema (its steps
    // tell the cache that what it holds is out of date).
    detail::StatementCache* cache_ = nullptr;
    // The cache's entry for this statement; null when the statement is finalized on destruction.
    detail::CacheSlot* slot_ = nullptr;
    bool changes_schema_ = false;
};

class Store {
public:
    // Opens the connection with the profile's flags (read-write, create, no mutex, extended codes,
    // never a URI) and the 5000 ms busy timeout. No pragma or migration: open_store does those.
    // The path must be absolute, so no name can be taken for a URI or a special file.
    static Result<Store> open_connection(const std::filesystem::path& absolute_path);

    Store(Store&& o) noexcept;
    Store& operator=(Store&& o) noexcept;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    sqlite3* handle() const { return db_; }
    const std::filesystem::path& path() const { return path_; }

    // Executes a batch of statements without parameters (schema scripts, pragmas, BEGIN).
    Status exec(std::string_view sql);
    // Prepares exactly one statement, or takes it compiled from the cache when the same text was
    // prepared before and is not in use now (the same text used twice at once gets a second,
    // uncached statement). The cache holds at most kStatementCacheSize statements, the least
    // recently used going first; it is emptied when the schema changes (CREATE, DROP, ALTER,
    // ATTACH, DETACH... through any statement) and when the connection closes.
    Result<Statement> prepare(std::string_view sql);
    // Finalizes every cached statement not in use now; the ones in use are finalized when they
    // come back.
    void clear_statement_cache();
    // The statements the cache holds, in use or not.
    size_t cached_statements() const;
    static constexpr size_t kStatementCacheSize = 64;

    // Runs one statement to its end with the arguments bound to ?1, ?2, ...; the rows it changed.
    template <class... A>
    Result<int64_t> execute(std::string_view sql, const A&... args);
    // First column of the first row; nullopt when there is no row. For a nullable column ask for
    // std::optional<T>: the outer optional is the row, the inner one the value.
    template <class T, class... A>
    Result<std::optional<T>> query_value(std::string_view sql, const A&... args);
    // The first row as a tuple of the named column types; nullopt when there is no row.
    template <class... Cols, class... A>
    Result<std::optional<std::tuple<Cols...>>> query_row(std::string_view sql, const A&... args);
    // Every row as a tuple of the named column types.
    template <class... Cols, class... A>
    Result<std::vector<std::tuple<Cols...>>> query_rows(std::string_view sql, const A&... args);
    // Calls on_row(const Statement&) for every row (see Statement::each_row).
    template <class F, class... A>
    Status for_each(std::string_view sql, F&& on_row, const A&... args);

    int64_t last_insert_rowid() const;
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    int64_t changes() const;
    // Whether a transaction is open (SQLite is not in autocommit mode).
    bool in_transaction() const;
    // The connection's current error, with rc as the code.
    StorageError error(int rc) const;

private:
    Store(sqlite3* db, std::filesystem::path path);
    void close() noexcept;
    sqlite3* db_ = nullptr;
    // On the heap, so the statements that point at it stay valid when the Store moves.
    detail::StatementCache* cache_ = nullptr;
    std::filesystem::path path_;
};

enum class TxBehavior { Deferred, Immediate };

// BEGIN ... COMMIT. Rolled back on destruction unless committed or rolled back. A failed commit
// (a deferred foreign key, a busy file) leaves it open, so destruction still rolls it back.
class Transaction {
public:
    static Result<Transaction> begin(Store& store, TxBehavior behavior = TxBehavior::Deferred);
    Transaction(Transaction&& o) noexcept : store_(std::exchange(o.store_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();
    Status rollback();

private:
    explicit Transaction(Store& s) : store_(&s) {}
    Store* store_;
};

// SAVEPOINT name ... RELEASE name; works inside a transaction or as one of its own, so an
// operation can nest inside a caller's transaction. On destruction without release it rolls
// back to the savepoint and releases it. The name must match [A-Za-z_][A-Za-z0-9_]*.
class Savepoint {
public:
    static Result<Savepoint> begin(Store& store, std::string_view name = "orvane_sp");
    Savepoint(Savepoint&& o) noexcept : store_(std::exchange(o.store_, nullptr)), name_(std::move(o.name_)) {}
    Savepoint& operator=(Savepoint&&) = delete;
    ~Savepoint();
    Status release();
    Status rollback();

private:
    Savepoint(Store& s, std::string name) : store_(&s), name_(std::move(name)) {}
    Store* store_;
    std::string name_;
};

// Runs body() (returning Result<T> or Status) inside a savepoint: released when body succeeds,
// rolled back when it fails. The body's error, or the savepoint's, is returned.
template <class F>
auto in_savepoint(Store& store, F&& body, std::string_view name = "orvane_sp") -> decltype(body());

// The profile store, ready for use: parent folders created, WAL, foreign keys on, schema at the
// current version with the sync triggers rebuilt, a device id stored, the search index checked
// (its outcome never stops the open). A relative path is taken from the working folder.
Result<Store> open_store(const std::filesystem::path& path);

// Brings the schema up to date with `scripts` (the built-in list by default; script n is
// scripts[n - 1]), then rebuilds the sync triggers. Each script runs in its own transaction with
// user_version set inside it; a failing script is rolled back and ends the run at version n - 1.
// A file already at or past the list's length runs no script. Returns the list's length.
Result<uint32_t> run_migrations(Store& store);
Result<uint32_t> run_migrations(Store& store, std::span<const std::string_view> scripts);
// The script loop alone, without the trigger rebuild (fixtures at older versions use it).
// Returns the version reached.
Result<uint32_t> apply_schema_scripts(Store& store, std::span<const std::string_view> scripts);
// PRAGMA user_version read as an unsigned 32-bit number.
Result<uint32_t> read_user_version(Store& store);
// A file at user_version 0 is new and empty; one that already holds tables belongs to some
// other program and is refused before anything writes to it.
Status refuse_foreign_file(Store& store);

// ---- templates ----

template <std::integral T>
Status Statement::bind(int index, T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
        if (value > static_cast<T>(std::numeric_limits<int64_t>::max()))
            return fail(StorageError::sqlite(25 /* SQLITE_RANGE */, "integer out of range"));
    }
    return bind(index, static_cast<int64_t>(value));
}

template <class... A>
Status Statement::bind_all(const A&... args) {
    Status st;
    [[maybe_unused]] int index = 0;
    ((st = st ? bind(++index, args) : st), ...);
    return st;
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
T Statement::get(int col) const {
    if constexpr (detail::is_optional<T>::value) {
        if (is_null(col)) return std::nullopt;
        return get<typename T::value_type>(col);
    } else if constexpr (std::is_same_v<T, bool>) {
        return int64(col) != 0;
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(int64(col));
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(real(col));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return text(col);
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        return blob(col);
    } else {
        static_assert(sizeof(T) == 0, "unsupported column type");
    }
}

template <class F>
Status Statement::each_row(F&& on_row) {
    for (;;) {
        auto more = step();
        if (!more) return fail(std::move(more.error()));
        if (!*more) return {};
        if constexpr (std::is_void_v<decltype(on_row(*this))>) {
            on_row(*this);
        } else {
            Status st = on_row(*this);
            if (!st) return st;
        }
    }
}

template <class... A>
Result<int64_t> Store::execute(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = stmt->bind_all(args...); !st) return fail(std::move(st.error()));
    if (auto st = stmt->run(); !st) return fail(std::move(st.error()));
    return changes();
}

template <class T, class... A>
Result<std::optional<T>> Store::query_value(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = stmt->bind_all(args...); !st) return fail(std::move(st.error()));
    auto has_row = stmt->step();
    if (!has_row) return fail(std::move(has_row.error()));
    if (!*has_row) return std::optional<T>{};
    return std::optional<T>{stmt->get<T>(0)};
}

template <class... Cols, class... A>
Result<std::optional<std::tuple<Cols...>>> Store::query_row(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = stmt->bind_all(args...); !st) return fail(std::move(st.error()));
    auto has_row = stmt->step();
    if (!has_row) return fail(std::move(has_row.error()));
    if (!*has_row) return std::optional<std::tuple<Cols...>>{};
    return std::optional<std::tuple<Cols...>>{stmt->row<Cols...>()};
}

template <class... Cols, class... A>
Result<std::vector<std::tuple<Cols...>>> Store::query_rows(std::string_view sql, const A&... args) {
    std::vector<std::tuple<Cols...>> rows;
    auto st = for_each(sql, [&](const Statement& s) { rows.push_back(s.row<Cols...>()); }, args...);
    if (!st) return fail(std::move(st.error()));
    return rows;
}

template <class F, class... A>
Status Store::for_each(std::string_view sql, F&& on_row, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = stmt->bind_all(args...); !st) return st;
    return stmt->each_row(std::forward<F>(on_row));
}

template <class F>
auto in_savepoint(Store& store, F&& body, std::string_view name) -> decltype(body()) {
    auto sp = Savepoint::begin(store, name);
    if (!sp) return fail(std::move(sp.error()));
    auto out = body();
    if (!out) return out;  // the guard rolls back
    if (auto st = sp->release(); !st) return fail(std::move(st.error()));
    return out;
}

}  // namespace orvane::storage
