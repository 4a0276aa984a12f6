// snippet() of FTS5 (fts5_aux.c's fts5SnippetFunction) as it scores and writes a snippet, for
// the rows search_top keeps, from the hits the search has already read.
#include "storage/search_snippets.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::storage::search_detail {

namespace {

// The first tokens of a text as the table's tokenizer splits it, by byte range.
struct Tokens {
    const Fts5ExtensionApi* api = nullptr;
    Fts5Context* fts = nullptr;
    std::string_view text;
    std::vector<std::pair<int, int>> at;
    size_t want = 0;
    bool whole = false;      // `at` holds every token of the text
    bool colocated = false;  // the tokenizer gave a token at the place of another
};

int take_token(void* p, int flags, const char*, int, int start, int end) {
    auto& t = *static_cast<Tokens*>(p);
    if (flags & FTS5_TOKEN_COLOCATED) {
        t.colocated = true;
        return SQLITE_DONE;
    }
    t.at.emplace_back(start, end);
    return t.at.size() >= t.want ? SQLITE_DONE : SQLITE_OK;
}

// Reads until `count` tokens are known or the text has no more. From the text's start each time:
// nothing is assumed of the tokenizer but that it stops when told to. A read again reads at
// least twice as far, so a text is split no more than twice over.
int read_tokens(Tokens& t, size_t count) {
    if (t.whole || t.colocated || t.at.size() >= count) return SQLITE_OK;
    t.want = std::max(count, 2 * t.at.size());
    t.at.clear();
    int rc = t.api->xTokenize(t.fts, t.text.data(), static_cast<int>(t.text.size()), &t, take_token);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    if (rc == SQLITE_OK && t.at.size() < t.want && !t.colocated) t.whole = true;
    return rc;
}

// Whether the token at byte `start` begins a sentence, as snippet() finds them: white space
// before it, and a full stop or a colon before that.
bool starts_sentence(std::string_view text, int start) {
    int i = start - 1;
    char c = 0;
    for (; i >= 0; --i) {
        c = text[static_cast<size_t>(i)];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    }
    return i != start - 1 && (c == '.' || c == ':');
}

// No token but the first can begin a sentence unless a full stop or a colon meets white space.
bool may_hold_sentences(std::string_view text) {
    for (const char mark : {'.', ':'}) {
        for (size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) {
            if (at + 1 < text.size()) {
                const char c = text[at + 1];
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
            }
        }
    }
    return false;
}

// snippet(search, column, open, close, ellipsis, tokens) of a row with these hits, with the
// column's size and text: the same windows scored in the same order (a phrase's first hit in a
// window 1000, each further hit 1), the best one's tokens marked. The text is split only as far
// as the windows need, where snippet() splits all of it twice. False in `made` for a row of
// another kind, left to snippet().
int make_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Snippets& form, const SnippetHits& h,
                 int size, std::string_view text, std::string& out, size_t& text_end, bool& made) {
    made = false;
    const int width = form.tokens;
    const int* const hits = h.all.data();
    const int n = static_cast<int>(h.all.size());
    if (n <= 0 || width < 2 || width > 64) return SQLITE_OK;
    for (int i = 0; i < n; ++i)
        if (hits[i] > size || (i && hits[i] < hits[i - 1])) return SQLITE_OK;  // snippet() fails on the first
    Tokens toks;
    toks.api = api;
    toks.fts = fts;
    toks.text = text;
    const bool sentences = may_hold_sentences(text);
    // The score of [from, from + width), and its last hit's end.
    auto window = [&](int64_t from, int* last) {
        const int* lo = std::lower_bound(hits, hits + n, from);
        const int* hi = std::lower_bound(lo, hits + n, from + width);
        if (hi == lo) return 0;
        *last = hi[-1] + 1;
        if (h.phrases.size() == 1) return 1000 + static_cast<int>(hi - lo - 1);
        int score = 0;
        for (const auto& p : h.phrases) {
            const auto a = std::lower_bound(p.begin(), p.end(), from);
            const auto in = std::lower_bound(a, p.end(), from + width) - a;
            if (in > 0) score += 1000 + static_cast<int>(in - 1);
        }
        return score;
    };
    // No window scores above every phrase's 1000 and its further hits, each token one of each.
    const int most = static_cast<int>(h.phrases.size()) * (999 + width);
    std::vector<int> firsts;  // the sentences' first tokens, as far as they are known
    size_t firsts_checked = 0;  // tokens looked at for `firsts`
    int best = 0, best_start = 0;
    for (int ii = 0; ii < n; ++ii) {
        const int io = hits[ii];
        int last = 0;
        const int score = window(io, &last);
        int64_t adjusted = io - (width - (last - io)) / 2;
        if (adjusted + width > size) adjusted = size - width;
        if (adjusted < 0) adjusted = 0;
        if (score > best) {
            best = score;
            best_start = static_cast<int>(adjusted);
        }
        if (size <= width) continue;
        // The last sentence's start at or before the hit.
        int rc = read_tokens(toks, sentences ? static_cast<size_t>(io) + 1 : 1);
        if (rc != SQLITE_OK) return rc;
        if (toks.colocated) return SQLITE_OK;
        for (; firsts_checked < toks.at.size() && (firsts_checked == 0 || sentences); ++firsts_checked)
            if (firsts_checked == 0 || starts_sentence(text, toks.at[firsts_checked].first))
                firsts.push_back(static_cast<int>(firsts_checked));
        if (firsts.empty()) continue;
        const int from = *(std::upper_bound(firsts.begin(), firsts.end(), io) - 1);
        if (from >= io) continue;
        int unused = 0;
        const int sentence_score = window(from, &unused) + (from == 0 ? 120 : 100);
        if (sentence_score > best) {
            best = sentence_score;
            best_start = from;
        }
        // No later window can score above this: a hit's own window scores at most `most`, a
        // later sentence's 100 more, and the first sentence's is this one.
        if (best >= most + 100) break;
    }
    const int range_end = best_start + width - 1;
    if (const int rc = read_tokens(toks, static_cast<size_t>(range_end) + 1); rc != SQLITE_OK) return rc;
    if (toks.colocated) return SQLITE_OK;
    out.clear();
    if (best_start > 0) out += form.ellipsis;
    const int* hit = std::lower_bound(hits, hits + n, best_start);
    int copied = 0;
    for (int t = best_start; t <= range_end && t < static_cast<int>(toks.at.size()); ++t) {
        const auto [start, end] = toks.at[static_cast<size_t>(t)];
        if (best_start && t == best_start) copied = start;
        if (hit < hits + n && *hit == t) {
            out.append(text.substr(static_cast<size_t>(copied), static_cast<size_t>(start - copied)));
            out += form.open;
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
            out += form.close;
            copied = end;
            while (hit < hits + n && *hit == t) ++hit;
        }
        if (t == range_end) {
            out.append(text.substr(static_cast<size_t>(copied), static_cast<size_t>(end - copied)));
            copied = end;
        }
    }
    if (range_end >= size - 1) {
        out.append(text.substr(static_cast<size_t>(copied)));
        copied = static_cast<int>(text.size());
    } else {
        out += form.ellipsis;
    }
    text_end = static_cast<size_t>(copied);
    made = true;
    return SQLITE_OK;
}

}  // namespace

int snippet_content(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Snippets& form,
                    sqlite3_int64 rowid, const SnippetHits& hits, int column_size, TopRows::Row& row) {
    if (!form.content) return SQLITE_OK;
    sqlite3_stmt* content = form.content;
    sqlite3_reset(content);
    sqlite3_bind_int64(content, 1, rowid);
    const int step = sqlite3_step(content);
    int rc = step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
    if (step == SQLITE_ROW && sqlite3_column_type(content, 0) != SQLITE_NULL &&
        sqlite3_column_type(content, 1) != SQLITE_NULL && sqlite3_column_type(content, 2) != SQLITE_NULL) {
        const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(content, 0));
        row.kind.assign(kind, static_cast<size_t>(sqlite3_column_bytes(content, 0)));
        row.ref_id = sqlite3_column_int64(content, 1);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(content, 2));
        const std::string_view view(text, static_cast<size_t>(sqlite3_column_bytes(content, 2)));
        rc = make_snippet(api, fts, form, hits, column_size, view, row.snippet, row.text_end, row.made);
    }
    sqlite3_reset(content);
    return rc;
}

}  // namespace orvane::storage::search_detail
