// bm25 as FTS5 computes it, row by row:
//   score = -Σ idf(p) · f(p)·(k1 + 1) / (f(p) + k1·(1 - b + b·D / avgdl))
// with idf(p) = log((N - n(p) + 0.5) / (n(p) + 0.5)), floored at 1e-6, f(p) the hits of phrase p
// in the row and D the row's size in tokens. The built-in one reads each row's size by a seek of
// its own; here the sizes are read by one cursor that walks forward with the matching rows,
// which come in rowid order.
#include "storage/search_rank.hpp"

#include <sqlite3.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::storage {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// The size cursor steps to a row at most this many rowids ahead and seeks one farther: rowids
// are distinct, so the gap bounds the steps.
constexpr sqlite3_int64 kMaxGap = 16;

// The per-query data, made at the first row and kept by FTS5 for the rest.
struct RankData {
    sqlite3_stmt* sizes = nullptr;  // id, sz of search_docsize from a rowid on
    bool sizes_at_row = false;      // the cursor stands on a row (not at the end, not unstarted)
    sqlite3_int64 sizes_id = 0;     // the id of that row, read once per step
    bool checked = false;           // its first answer agreed with FTS5's
    int columns = 0;
    double avgdl = 0.0;
    std::vector<double> idf;
    std::vector<int> freq;

    ~RankData() { sqlite3_finalize(sizes); }
};

void free_rank_data(void* p) { delete static_cast<RankData*>(p); }

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* n) {
    ++*static_cast<sqlite3_int64*>(n);
    return SQLITE_OK;
}

int make_rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, RankData** out) {
    auto data = std::make_unique<RankData>();
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
    const int phrases = api->xPhraseCount(fts);
    data->idf.resize(static_cast<size_t>(phrases));
    data->freq.resize(static_cast<size_t>(phrases));
    for (int i = 0; i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, i, &hits, count_row);
        if (rc != SQLITE_OK) return rc;
        double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
        if (idf <= 0.0) idf = 1e-6;
        data->idf[static_cast<size_t>(i)] = idf;
    }
    data->columns = api->xColumnCount(fts);
    // Without the cursor every row's size comes from FTS5, as bm25 reads it.
    if (sqlite3_prepare_v3(db, "SELECT id, sz FROM search_docsize WHERE id >= ?1", -1, 0, &data->sizes, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(data->sizes);
        data->sizes = nullptr;
    }
    // FTS5 owns it from here, and frees it at once when it cannot keep it.
    *out = data.release();
    return api->xSetAuxdata(fts, *out, free_rank_data);
}

// The sum of a size record's varints, one per column, as FTS5 reads them; false for a record
// FTS5 would call damaged, or a count too large for this reader.
bool decode_sizes(const unsigned char* blob, int bytes, int columns, int* total) {
    int at = 0;
    int sum = 0;
    for (int c = 0; c < columns; ++c) {
        if (at >= bytes) return false;
        uint32_t v = 0;
        int n = 0;
        for (;;) {
            if (n == 4 || at >= bytes) return false;
            const unsigned char byte = blob[at++];
            ++n;
            v = (v << 7) | (byte & 0x7f);
            if (!(byte & 0x80)) break;
        }
        sum += static_cast<int>(v);
    }
    if (at != bytes) return false;
    *total = sum;
    return true;
}

// Moves the cursor to the first size row at or after rowid; false at the end or on an error.
bool seek_sizes(RankData& d, sqlite3_int64 rowid) {
    sqlite3_reset(d.sizes);
    sqlite3_bind_int64(d.sizes, 1, rowid);
    d.sizes_at_row = sqlite3_step(d.sizes) == SQLITE_ROW;
    if (!d.sizes_at_row) sqlite3_reset(d.sizes);
    else d.sizes_id = sqlite3_column_int64(d.sizes, 0);
    return d.sizes_at_row;
}

// The row's size from the cursor, moved forward to it: a few steps when the row is near, a
// seek when it is not. False when the cursor cannot say; FTS5 reads that row's size then.
bool size_from_cursor(RankData& d, sqlite3_int64 rowid, int* total) {
    if (!d.sizes) return false;
    if (!d.sizes_at_row || d.sizes_id > rowid || rowid - d.sizes_id > kMaxGap) {
        if (!seek_sizes(d, rowid)) return false;
    } else {
        while (d.sizes_id < rowid) {
            d.sizes_at_row = sqlite3_step(d.sizes) == SQLITE_ROW;
            if (!d.sizes_at_row) {
                sqlite3_reset(d.sizes);
                return false;
            }
            d.sizes_id = sqlite3_column_int64(d.sizes, 0);
        }
    }
    if (d.sizes_id != rowid) return false;
    return decode_sizes(static_cast<const unsigned char*>(sqlite3_column_blob(d.sizes, 1)),
                        sqlite3_column_bytes(d.sizes, 1), d.columns, total);
}

void search_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    auto* d = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    int rc = SQLITE_OK;
    if (!d) rc = make_rank_data(api, fts, sqlite3_context_db_handle(ctx), &d);
    int inst = 0;
    if (rc == SQLITE_OK) {
        std::fill(d->freq.begin(), d->freq.end(), 0);
        rc = api->xInstCount(fts, &inst);
    }
    if (d->freq.size() == 1) {
        // One phrase: every instance is its own, so the count needs no walk over them.
        if (rc == SQLITE_OK) d->freq[0] = inst;
    } else {
        for (int i = 0; rc == SQLITE_OK && i < inst; ++i) {
            int phrase = 0, column = 0, offset = 0;
            rc = api->xInst(fts, i, &phrase, &column, &offset);
            if (rc == SQLITE_OK) ++d->freq[static_cast<size_t>(phrase)];
        }
    }
    int tokens = 0;
    if (rc == SQLITE_OK && !size_from_cursor(*d, api->xRowid(fts), &tokens)) rc = api->xColumnSize(fts, -1, &tokens);
    if (rc == SQLITE_OK && !d->checked) {
        // The cursor reads the search table's sizes: on any other table its first answer
        // differs from FTS5's, and FTS5 answers from then on.
        int theirs = 0;
        rc = api->xColumnSize(fts, -1, &theirs);
        if (rc == SQLITE_OK && theirs != tokens) {
            sqlite3_finalize(d->sizes);
            d->sizes = nullptr;
            tokens = theirs;
        }
        d->checked = true;
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    // bm25's own expression and order: a hit counts 1.0 (every column weighs 1), added in turn.
    const double size = static_cast<double>(tokens);
    double score = 0.0;
    for (size_t i = 0; i < d->idf.size(); ++i) {
        const double f = static_cast<double>(d->freq[i]);
        score += d->idf[i] * ((f * (kK1 + 1.0)) / (f + kK1 * (1 - kB + kB * size / d->avgdl)));
    }
    sqlite3_result_double(ctx, -1.0 * score);
}

}  // namespace

Status register_search_rank(Store& store) {
    sqlite3* db = store.handle();
    sqlite3_stmt* stmt = nullptr;
    fts5_api* api = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
        rc = sqlite3_step(stmt);
        rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return fail(StorageError::sqlite(rc, sqlite3_errmsg(db)));
    if (!api || api->iVersion < 2) return fail(StorageError::sqlite(SQLITE_ERROR, "FTS5 is not available"));
    rc = api->xCreateFunction(api, "search_rank", nullptr, search_rank, nullptr);
    if (rc != SQLITE_OK) return fail(StorageError::sqlite(rc, sqlite3_errstr(rc)));
    return {};
}

Result<bool> search_rank_registered(Store& store) {
    auto r = store.query_value<bool>("SELECT EXISTS (SELECT 1 FROM pragma_function_list WHERE name = 'search_rank')");
    if (!r) return fail(std::move(r.error()));
    return r->value_or(false);
}

}  // namespace orvane::storage
