// bm25 as FTS5 computes it, row by row:
//   score = -Σ idf(p) · f(p)·(k1 + 1) / (f(p) + k1·(1 - b + b·D / avgdl))
// with idf(p) = log((N - n(p) + 0.5) / (n(p) + 0.5)), floored at 1e-6, f(p) the hits of phrase p
// in the row and D the row's size in tokens. The built-in one reads each row's size by a seek of
// its own; here the sizes are read by one cursor that walks forward with the matching rows,
// which come in rowid order.
#include "storage/search_rank.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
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
    sqlite3_int64 rows = 0;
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

double idf_of(sqlite3_int64 rows, sqlite3_int64 hits) {
    double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    return idf <= 0.0 ? 1e-6 : idf;
}

// With count_phrases false the idf are left at 0 for a caller that counts the rows itself.
int make_rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, bool size_cursor, bool count_phrases,
                   RankData** out) {
    auto data = std::make_unique<RankData>();
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
    data->rows = rows;
    const int phrases = api->xPhraseCount(fts);
    data->idf.resize(static_cast<size_t>(phrases));
    data->freq.resize(static_cast<size_t>(phrases));
    for (int i = 0; count_phrases && i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, i, &hits, count_row);
        if (rc != SQLITE_OK) return rc;
        data->idf[static_cast<size_t>(i)] = idf_of(rows, hits);
    }
    data->columns = api->xColumnCount(fts);
    // Without the cursor every row's size comes from FTS5, as bm25 reads it.
    if (size_cursor && sqlite3_prepare_v3(db, "SELECT id, sz FROM search_docsize WHERE id >= ?1", -1, 0, &data->sizes, nullptr) !=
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

// The hits of each phrase in the current row, counted into d.freq; *inst gets the row's number
// of instances.
int count_phrase_hits(const Fts5ExtensionApi* api, Fts5Context* fts, RankData& d, int* inst) {
    std::fill(d.freq.begin(), d.freq.end(), 0);
    int rc = api->xInstCount(fts, inst);
    if (d.freq.size() == 1) {
        // One phrase: every instance is its own, so the count needs no walk over them.
        if (rc == SQLITE_OK) d.freq[0] = *inst;
    } else {
        for (int i = 0; rc == SQLITE_OK && i < *inst; ++i) {
            int phrase = 0, column = 0, offset = 0;
            rc = api->xInst(fts, i, &phrase, &column, &offset);
            if (rc == SQLITE_OK) ++d.freq[static_cast<size_t>(phrase)];
        }
    }
    return rc;
}

// bm25's own expression and order: a hit counts 1.0 (every column weighs 1), added in turn.
// Every step is rounded once and none decreases as `tokens` grows, so a row's score is never
// below the one computed from fewer tokens than it has.
double bm25_term(int freq, int tokens, double avgdl) {
    const double f = static_cast<double>(freq);
    return (f * (kK1 + 1.0)) / (f + kK1 * (1 - kB + kB * static_cast<double>(tokens) / avgdl));
}

double bm25_score(const RankData& d, int tokens) {
    double score = 0.0;
    for (size_t i = 0; i < d.idf.size(); ++i) score += d.idf[i] * bm25_term(d.freq[i], tokens, d.avgdl);
    return -1.0 * score;
}

void search_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    auto* d = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    int rc = SQLITE_OK;
    if (!d) rc = make_rank_data(api, fts, sqlite3_context_db_handle(ctx), true, true, &d);
    int inst = 0;
    if (rc == SQLITE_OK) rc = count_phrase_hits(api, fts, *d, &inst);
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
    sqlite3_result_double(ctx, bm25_score(*d, tokens));
}

// Whether the scope lets the row in; a scope's test reads the row's record, so it comes before
// the size, which most rows a scope leaves out then never need.
int admitted(TopRows& top, sqlite3_int64 rowid, bool* in) {
    *in = true;
    if (!top.admit) return SQLITE_OK;
    sqlite3_reset(top.admit);
    sqlite3_bind_int64(top.admit, 1, rowid);
    const int step = sqlite3_step(top.admit);
    sqlite3_reset(top.admit);
    *in = step == SQLITE_ROW;
    return step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
}

// Whether a row of this score, later in rowid order than every kept one, would be kept.
bool would_keep(const TopRows& top, double score) {
    return top.rows.size() < top.limit || (!top.rows.empty() && score < top.rows.front().score);
}

// The fewest tokens a row with `inst` hits can hold: its last hit's offset, plus one.
int fewest_tokens(const Fts5ExtensionApi* api, Fts5Context* fts, int inst, int* fewest) {
    if (inst <= 0) return SQLITE_OK;
    int phrase = 0, column = 0, offset = 0;
    const int rc = api->xInst(fts, inst - 1, &phrase, &column, &offset);
    *fewest = offset + 1;
    return rc;
}

// Offers the context's current row to `top`. Most rows of a short prefix cannot rank: their
// score from the fewest tokens their last hit allows (its offset + 1) is no better than the
// worst kept row's, and their own size, a seek of its own, is never read.
int offer_row(const Fts5ExtensionApi* api, Fts5Context* fts, RankData& d, TopRows& top) {
    int inst = 0;
    int rc = count_phrase_hits(api, fts, d, &inst);
    int fewest = 0;
    if (rc == SQLITE_OK) rc = fewest_tokens(api, fts, inst, &fewest);
    if (rc != SQLITE_OK) return rc;
    const double best = bm25_score(d, fewest);
    if (std::isnan(best)) top.unsure = true;
    if (top.unsure || !would_keep(top, best)) return SQLITE_OK;
    const sqlite3_int64 rowid = api->xRowid(fts);
    bool in = true;
    if (rc = admitted(top, rowid, &in); rc != SQLITE_OK || !in) return rc;
    int tokens = 0;
    rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    const double score = bm25_score(d, tokens);
    // A size below its own hits or a score SQLite would sort as NULL: the bound proves nothing.
    if (tokens < fewest || std::isnan(score)) top.unsure = true;
    if (top.unsure || !would_keep(top, score)) return SQLITE_OK;
    if (top.rows.size() == top.limit) {
        std::pop_heap(top.rows.begin(), top.rows.end(), ranks_before);
        top.rows.pop_back();
    }
    top.rows.push_back({rowid, score});
    std::push_heap(top.rows.begin(), top.rows.end(), ranks_before);
    return SQLITE_OK;
}

// One phrase's whole match in one walk, before its idf is known (the idf is the number of rows
// walked). A row's score is -(idf · term) with idf > 0, and the term is what is compared here:
// a row whose term, even from its fewest tokens, is below (1 - 1e-12) of the limit-th best kept
// term scores strictly worse than all those rows, whatever the rounding, and is dropped. The rows
// that may still rank are kept with their terms and scored and sorted at the end.
struct WholeMatch {
    RankData* data = nullptr;
    TopRows* top = nullptr;
    sqlite3_int64 rows = 0;
    struct Kept {
        sqlite3_int64 rowid;
        double term;
    };
    std::vector<Kept> kept;
    std::vector<double> best;  // the limit best kept terms, a min-heap
    double cutoff = 0.0;       // below it a term cannot rank; 0 until `best` is full
    // For a hit count below its size: the fewest tokens from which such a row is known to fall
    // below the cutoff (the term only falls as the tokens grow). Cleared when the cutoff moves.
    std::vector<int> drops_from;
};

constexpr int kRememberedCounts = 64;

int offer_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* p) {
    auto& w = *static_cast<WholeMatch*>(p);
    TopRows& top = *w.top;
    ++w.rows;
    if (top.unsure) return SQLITE_OK;
    int inst = 0;
    int rc = api->xInstCount(fts, &inst);
    int fewest = 0;
    if (rc == SQLITE_OK) rc = fewest_tokens(api, fts, inst, &fewest);
    if (rc != SQLITE_OK) return rc;
    const bool remembered = inst < kRememberedCounts;
    if (w.cutoff > 0.0) {
        if (remembered && fewest >= w.drops_from[static_cast<size_t>(inst)]) return SQLITE_OK;
        if (bm25_term(inst, fewest, w.data->avgdl) < w.cutoff) {
            if (remembered) w.drops_from[static_cast<size_t>(inst)] = fewest;
            return SQLITE_OK;
        }
    }
    const sqlite3_int64 rowid = api->xRowid(fts);
    bool in = true;
    if (rc = admitted(top, rowid, &in); rc != SQLITE_OK || !in) return rc;
    int tokens = 0;
    rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    const double term = bm25_term(inst, tokens, w.data->avgdl);
    // A size below its own hits or a term that is not a number: the bound proves nothing.
    if (tokens < fewest || std::isnan(term)) {
        top.unsure = true;
        return SQLITE_OK;
    }
    if (term < w.cutoff) return SQLITE_OK;
    w.kept.push_back({rowid, term});
    w.best.push_back(term);
    std::push_heap(w.best.begin(), w.best.end(), std::greater<>());
    if (w.best.size() > top.limit) {
        std::pop_heap(w.best.begin(), w.best.end(), std::greater<>());
        w.best.pop_back();
    }
    if (w.best.size() == top.limit) {
        const double cutoff = w.best.front() * (1 - 1e-12);
        if (cutoff != w.cutoff) {
            w.cutoff = cutoff;
            std::fill(w.drops_from.begin(), w.drops_from.end(), std::numeric_limits<int>::max());
        }
    }
    return SQLITE_OK;
}

// Walks the one phrase's match and leaves the best rows in top.rows, in order.
int rank_whole_match(const Fts5ExtensionApi* api, Fts5Context* fts, RankData& d, TopRows& top) {
    WholeMatch w;
    w.data = &d;
    w.top = &top;
    w.drops_from.assign(kRememberedCounts, std::numeric_limits<int>::max());
    if (const int rc = api->xQueryPhrase(fts, 0, &w, offer_phrase_row); rc != SQLITE_OK) return rc;
    if (top.unsure) return SQLITE_OK;
    // bm25_score's arithmetic for one phrase: 0.0 + idf · term, negated.
    const double idf = idf_of(d.rows, w.rows);
    top.rows.clear();
    for (const auto& k : w.kept)
        if (k.term >= w.cutoff) top.rows.push_back({k.rowid, -1.0 * (0.0 + idf * k.term)});
    std::sort(top.rows.begin(), top.rows.end(), ranks_before);
    if (top.rows.size() > top.limit) top.rows.resize(top.limit);
    for (const auto& row : top.rows)
        if (std::isnan(row.score)) top.unsure = true;
    return SQLITE_OK;
}

// search_top(search, ?): offers the row to the bound TopRows, and is false, so a count over it
// reads no row out. With TopRows::whole_match it offers every row of the match at its first
// call, walking the one phrase's rows itself instead of being called through SQL for each.
void search_top(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* top = argc == 1 ? static_cast<TopRows*>(sqlite3_value_pointer(argv[0], kTopRowsPointer)) : nullptr;
    if (!top) {
        sqlite3_result_error(ctx, "search_top wants its rows", -1);
        return;
    }
    auto* d = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    int rc = SQLITE_OK;
    if (!d) rc = make_rank_data(api, fts, sqlite3_context_db_handle(ctx), false, !top->whole_match, &d);
    if (rc == SQLITE_OK && top->whole_match) {
        if (api->xPhraseCount(fts) != 1) top->unsure = true;
        else rc = rank_whole_match(api, fts, *d, *top);
    } else if (rc == SQLITE_OK) {
        rc = offer_row(api, fts, *d, *top);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    sqlite3_result_int(ctx, 0);
}

}  // namespace

bool ranks_before(const TopRows::Row& a, const TopRows::Row& b) {
    return a.score < b.score || (a.score == b.score && a.rowid < b.rowid);
}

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
    // search_top first: a connection with search_rank has both.
    rc = api->xCreateFunction(api, "search_top", nullptr, search_top, nullptr);
    if (rc == SQLITE_OK) rc = api->xCreateFunction(api, "search_rank", nullptr, search_rank, nullptr);
    if (rc != SQLITE_OK) return fail(StorageError::sqlite(rc, sqlite3_errstr(rc)));
    return {};
}

Result<bool> search_rank_registered(Store& store) {
    auto r = store.query_value<bool>("SELECT EXISTS (SELECT 1 FROM pragma_function_list WHERE name = 'search_rank')");
    if (!r) return fail(std::move(r.error()));
    return r->value_or(false);
}

}  // namespace orvane::storage
