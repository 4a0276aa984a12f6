// Row queries shared by the push, the apply of pulled records and parking: a row's current state
// as a record, a payload's key text, the deletion test and the newest queued change of a row.
#include <fmt/format.h>
#include <sqlite3.h>

#include <charconv>
#include <mutex>
#include <unordered_map>

#include "storage/sql_text.hpp"
#include "storage/sync_pull.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::storage {

namespace {

constexpr int kMismatch = 20;  // SQLITE_MISMATCH

StorageError not_synced(std::string_view table) {
    return StorageError::sqlite(1, fmt::format("not a synchronised table: {}", table));
}

// Reads a column that must hold a value; NULL is the database's type error, not an empty text.
Result<std::string> required_text(const Statement& s, int col) {
    if (s.is_null(col)) return fail(StorageError::sqlite(kMismatch, "datatype mismatch"));
    return s.text(col);
}

// Optional text: NULL is none, TEXT the value, any other class the type error.
Result<std::optional<std::string>> optional_text(const Statement& s, int col) {
    if (s.is_null(col)) return std::optional<std::string>{};
    if (sqlite3_column_type(s.handle(), col) != 3 /* SQLITE_TEXT */)
        return fail(StorageError::sqlite(kMismatch, "datatype mismatch"));
    return std::optional<std::string>{s.text(col)};
}

// A signed decimal with an optional sign and digits only; anything else is 0.
int64_t parse_key_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const size_t digits_from = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() == digits_from) return 0;
    for (size_t i = digits_from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return 0;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return v;
}

}  // namespace

std::string columns_key(std::string_view what, std::string_view table, std::span<const std::string> columns) {
    std::string key(what);
    key += '\n';
    key += table;
    for (const auto& c : columns) {
        key += '\n';
        key += c;
    }
    return key;
}

std::string schema_text(const std::string& key, const std::function<std::string()>& build) {
    // Texts shaped by what a service sent (the columns a payload names) could be many; the
    // schema's own are a few dozen.
    constexpr size_t kMaxTexts = 512;
    static std::mutex mu;
    static std::unordered_map<std::string, std::string> texts;
    {
        std::lock_guard lock(mu);
        if (auto it = texts.find(key); it != texts.end()) return it->second;
    }
    std::string built = build();
    std::lock_guard lock(mu);
    if (texts.size() < kMaxTexts) texts.emplace(key, built);
    return built;
}

Result<std::pair<std::string, int64_t>> key_identity(StatementCache& cache, std::string_view table, std::string_view key,
                                                     std::string_view device_id) {
    const SyncTable* t = find_sync_table(table);
    if (!t) return fail(not_synced(table));
    std::string casts;
    for (const auto& c : t->key_columns)
        casts += fmt::format("{}CAST(json_extract(?1, '$.{}') AS TEXT)", casts.empty() ? "" : ", ", c);
    auto stmt = cache.get("SELECT " + casts);
    if (!stmt) return fail(std::move(stmt.error()));
    Statement& s = **stmt;
    if (auto st = s.bind(1, key); !st) return fail(std::move(st.error()));
    if (auto st = s.step(); !st) return fail(std::move(st.error()));
    std::vector<std::string> values;
    for (size_t i = 0; i < t->key_columns.size(); ++i) values.push_back(s.text(static_cast<int>(i)));
    const int64_t id = values.empty() ? 0 : parse_key_id(values.front());
    return outbox_key_fingerprint(t->name, values, device_id, id);
}

Result<Statement*> StatementCache::get(const std::string& sql) {
    for (auto& [text, stmt] : statements_)
        if (text == sql) {
            stmt.reset();
            return &stmt;
        }
    auto stmt = store_->prepare(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    statements_.emplace_back(sql, std::move(*stmt));
    return &statements_.back().second;
}

Result<const std::vector<std::string>*> StatementCache::columns(std::string_view table) {
    for (auto& [name, cols] : columns_)
        if (name == table) return &cols;
    auto cols = table_columns(*store_, table);
    if (!cols) return fail(std::move(cols.error()));
    columns_.emplace_back(std::string(table), std::move(*cols));
    return &columns_.back().second;
}

Result<std::optional<RowRecord>> read_row_record(StatementCache& cache, std::string_view table, std::string_view key) {
    const SyncTable* t = find_sync_table(table);
    if (!t) return fail(not_synced(table));
    auto columns = cache.columns(t->name);
    if (!columns) return fail(std::move(columns.error()));
    const std::string sql = schema_text(columns_key("row", t->name, **columns), [&] {
        std::string casts;
        for (size_t i = 0; i < t->key_columns.size(); ++i) {
            if (i) casts += ", ";
            casts += fmt::format("CAST({} AS TEXT)", quote_identifier(t->key_columns[i]));
        }
        return fmt::format("SELECT {}, device_id, {}, {}, {}, {} FROM {} WHERE {}", is_keyed_by_id(t->name) ? "id" : "0",
                           t->change_time, payload_expression(**columns, "", ", "), t->disposable, casts, t->name,
                           key_match_clause(t->key_columns, "$"));
    });
    auto stmt = cache.get(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    Statement& s = **stmt;
    if (auto st = s.bind(1, key); !st) return fail(std::move(st.error()));
    auto row = s.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<RowRecord>{};
    const int64_t local_id = s.int64(0);
    std::string texts[3];
    for (int col = 1; col <= 3; ++col) {
        auto v = required_text(s, col);
        if (!v) return fail(std::move(v.error()));
        texts[col - 1] = std::move(*v);
    }
    const bool disposable = s.int64(4) != 0;
    std::vector<std::string> key_values;
    for (size_t i = 0; i < t->key_columns.size(); ++i) {
        auto v = required_text(s, 5 + static_cast<int>(i));
        if (!v) return fail(std::move(v.error()));
        key_values.push_back(std::move(*v));
    }
    auto [device, id] = outbox_key_fingerprint(t->name, key_values, texts[0], local_id);
    RowRecord out;
    out.record = Record{std::string(t->name), std::move(device), id, std::move(texts[1]), std::move(texts[2]), disposable};
    out.owner_device_id = std::move(texts[0]);
    return std::optional<RowRecord>{std::move(out)};
}

Result<std::optional<RowRecord>> read_row_record(Store& store, std::string_view table, std::string_view key) {
    StatementCache cache(store);
    return read_row_record(cache, table, key);
}

Result<bool> payload_is_deletion(StatementCache& cache, std::string_view payload) {
    auto stmt = cache.get("SELECT json_type(?1, '$.__deleted')");
    if (!stmt) return fail(std::move(stmt.error()));
    Statement& s = **stmt;
    if (auto st = s.bind(1, payload); !st) return fail(std::move(st.error()));
    auto row = s.step();
    if (!row) return fail(std::move(row.error()));
    return *row && !s.is_null(0) && s.text_view(0) == "object";
}

Result<bool> payload_is_deletion(Store& store, std::string_view payload) {
    StatementCache cache(store);
    return payload_is_deletion(cache, payload);
}

Result<std::string> payload_key_text(StatementCache& cache, std::string_view table, std::string_view payload,
                                     std::string_view path) {
    const SyncTable* t = find_sync_table(table);
    if (!t) return fail(not_synced(table));
    std::string what = "key ";
    what += path;
    auto stmt = cache.get(schema_text(columns_key(what, t->name, {}), [&] {
        std::string pairs;
        for (size_t i = 0; i < t->key_columns.size(); ++i) {
            if (i) pairs += ", ";
            pairs += fmt::format("'{0}', json_extract(?1, '{1}.{0}')", t->key_columns[i], path);
        }
        return fmt::format("SELECT json_object({})", pairs);
    }));
    if (!stmt) return fail(std::move(stmt.error()));
    Statement& s = **stmt;
    if (auto st = s.bind(1, payload); !st) return fail(std::move(st.error()));
    auto row = s.step();
    if (!row) return fail(std::move(row.error()));
    return s.text(0);
}

Result<std::string> payload_key_text(Store& store, std::string_view table, std::string_view payload, std::string_view path) {
    StatementCache cache(store);
    return payload_key_text(cache, table, payload, path);
}

Result<std::optional<std::string>> payload_text(StatementCache& cache, const std::string& sql, std::string_view payload) {
    auto stmt = cache.get(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    Statement& s = **stmt;
    if (auto st = s.bind(1, payload); !st) return fail(std::move(st.error()));
    auto row = s.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<std::string>{};
    return optional_text(s, 0);
}

Result<std::optional<std::string>> payload_setting_key(StatementCache& cache, std::string_view payload) {
    return payload_text(cache, "SELECT json_extract(?1, '$.key')", payload);
}

Result<std::optional<OutboxState>> outbox_state_at(StatementCache& cache, std::string_view table, std::string_view key,
                                                   int64_t seq_bound) {
    auto stmt = cache.get(
        "SELECT deleted, stamp FROM sync_outbox\n         WHERE table_name = ?1 AND key = ?2 AND seq <= ?3\n"
        "         ORDER BY seq DESC LIMIT 1");
    if (!stmt) return fail(std::move(stmt.error()));
    Statement& s = **stmt;
    if (auto st = s.bind_all(table, key, seq_bound); !st) return fail(std::move(st.error()));
    auto row = s.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<OutboxState>{};
    auto stamp = required_text(s, 1);
    if (!stamp) return fail(std::move(stamp.error()));
    return std::optional<OutboxState>{OutboxState{s.int64(0) != 0, std::move(*stamp)}};
}

}  // namespace orvane::storage
