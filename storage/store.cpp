// The connection, statements and transaction guards over the SQLite C interface.
#include "storage/store.hpp"

#include <sqlite3.h>

#include "storage/sql_text.hpp"

namespace orvane::storage {

namespace {

StorageError error_of(sqlite3* db, int rc) {
    // sqlite3_errmsg names the failing constraint or object; without a connection only the code is known.
    return StorageError::sqlite(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(o.db_, nullptr);
        stmt_ = std::exchange(o.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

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

Store::Store(Store&& o) noexcept : db_(std::exchange(o.db_, nullptr)), path_(std::move(o.path_)) {}

Store& Store::operator=(Store&& o) noexcept {
    if (this != &o) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(o.db_, nullptr);
        path_ = std::move(o.path_);
    }
    return *this;
}

Store::~Store() { sqlite3_close_v2(db_); }

StorageError Store::error(int rc) const { return error_of(db_, rc); }

Status Store::exec(std::string_view sql) {
    std::string text(sql);  // sqlite3_exec needs a terminated string
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(error(rc));
    return {};
}

Result<Statement> Store::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return fail(error(rc));
    Statement out(db_, stmt);
    if (!stmt) return fail(StorageError::sqlite(SQLITE_MISUSE, "empty statement"));
    // A second statement in the text would silently never run.
    const char* end = sql.data() + sql.size();
    if (tail && tail < end) {
        sqlite3_stmt* rest = nullptr;
        rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &rest, nullptr);
        sqlite3_finalize(rest);
        if (rc != SQLITE_OK) return fail(error(rc));
        if (rest) return fail(StorageError::sqlite(SQLITE_MISUSE, "more than one statement in one prepare"));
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
