#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <map>
#include <sstream>

#include "core/markup.hpp"
#include "storage/notes_repo.hpp"
#include "storage/search_rank.hpp"
#include "storage/search_table.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct SearchTest : RepoTest {
    int64_t note(const char* title, const char* body, const char* origin = "note") {
        return ok(insert_note(store, title, body, std::nullopt, origin, false, std::nullopt, at("2024-03-10T10:00:00Z")));
    }
    int64_t task(const char* title, const char* notes = "") {
        int64_t id = ok(insert_task(store, title, std::nullopt, std::nullopt, "mid", std::nullopt, at("2024-03-10T10:00:00Z")));
        if (*notes) ok(set_task_notes(store, id, notes));
        return id;
    }
    std::vector<SearchHit> search(const char* text, std::optional<SearchScope> scope = std::nullopt) {
        return ok(search_notes_and_tasks(store, text, 50, scope));
    }
    std::string snippet(const char* text) {
        auto hits = search(text);
        if (hits.size() != 1) throw std::runtime_error("expected one hit for " + std::string(text));
        return hits[0].snippet;
    }
};

int count_statements(unsigned, void* counter, void*, void*) {
    ++*static_cast<int*>(counter);
    return 0;
}

}  // namespace

TEST(SearchQuery, WordsBecomeQuotedPrefixes) {
    struct Case {
        const char* text;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"a", std::nullopt},
        {"  ", std::nullopt},
        {"ё", std::nullopt},
        {" a\u00A0", std::nullopt},
        {"ab", "\"ab\"*"},
        {"ё ж", "\"е\"* \"ж\"*"},
        {"Ёлка  зимой", "\"Елка\"* \"зимой\"*"},
        {"say \"hi\"", "\"say\"* \"\"\"hi\"\"\"*"},
        {"\tx\u2003y\n", "\"x\"* \"y\"*"},
        {"a OR b*", "\"a\"* \"OR\"* \"b*\"*"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_search_query(c.text), c.query) << c.text;
}

TEST_F(SearchTest, TooShortATextRunsNoSql) {
    note("ab", "ab");
    int statements = 0;
    sqlite3_trace_v2(store.handle(), SQLITE_TRACE_STMT, count_statements, &statements);
    for (const char* text : {"a", "  ", "ё", ""}) EXPECT_TRUE(search(text).empty());
    EXPECT_EQ(statements, 0);
    EXPECT_EQ(search("ab").size(), 1u);
    EXPECT_GT(statements, 0);
    sqlite3_trace_v2(store.handle(), 0, nullptr, nullptr);
}

TEST_F(SearchTest, SnippetsAreRestoredStrippedEscapedAndMarked) {
    note("Plan", "buy milk");
    EXPECT_EQ(snippet("mil"), "buy <b>milk</b>");
    EXPECT_EQ(snippet("plan"), "buy milk");
    note("", "a < b & \"c\" dog");
    EXPECT_EQ(snippet("do"), "a &lt; b &amp; &quot;c&quot; <b>dog</b>");
    note("", "ёлка\n- [x] шар");
    EXPECT_EQ(snippet("елка"), "<b>ёлка</b> · ☑ шар");
    EXPECT_EQ(snippet("ЁЛКА"), "<b>ёлка</b> · ☑ шар");
}

TEST_F(SearchTest, QueryTextNeverActsAsSyntax) {
    note("", "x NEAR y");
    for (const char* text : {"x\" OR \"y", "NEAR(x y)", "x*)", "'; DROP TABLE notes; --", "^x", "col:x"})
        EXPECT_TRUE(search_notes_and_tasks(store, text, 50, std::nullopt)) << text;
    EXPECT_EQ(count_rows("SELECT count(*) FROM notes"), 1);
    EXPECT_EQ(search("NEAR y").size(), 1u);
}

TEST_F(SearchTest, HitsCarryFlagsAndScopesFilterThem) {
    const int64_t done = task("Отчёт готов", "заметки");
    ok(complete_task(store, done, at("2024-03-10T11:00:00Z")));
    const int64_t open = task("отчет новый");
    const int64_t parked = note("", "отчет из таймера", "parked");
    const int64_t archived = note("A", "отчет старый");
    ok(store.execute("UPDATE notes SET archived_at = 'x' WHERE id = ?1", archived));
    const int64_t plain = note("", "отчет обычный");

    auto flags = [](const std::vector<SearchHit>& hits) {
        std::map<std::pair<std::string, int64_t>, std::pair<bool, bool>> out;
        for (const auto& h : hits) out[{h.kind, h.id}] = {h.archived, h.inbox};
        return out;
    };
    using Flags = std::map<std::pair<std::string, int64_t>, std::pair<bool, bool>>;
    EXPECT_EQ(flags(search("отчет")), (Flags{{{"task", done}, {true, false}},
                                               {{"task", open}, {false, false}},
                                               {{"note", parked}, {false, true}},
                                               {{"note", archived}, {true, false}},
                                               {{"note", plain}, {false, false}}}));
    EXPECT_EQ(flags(search("отчет", SearchScope::Notes)), (Flags{{{"note", plain}, {false, false}}}));
    // An archived task (an older kind of finished task) is left out of every search.
    ok(store.execute("UPDATE tasks SET archived_at = 'x' WHERE id = ?1", open));
    EXPECT_EQ(flags(search("отчет", SearchScope::Tasks)), (Flags{{{"task", done}, {true, false}}}));
    EXPECT_EQ(search("отчет").size(), 4u);

    const auto hit = search("готов", SearchScope::Tasks).at(0);
    EXPECT_EQ(hit, (SearchHit{"task", done, "Отчёт готов", "заметки", std::nullopt, true, false}));
}

TEST_F(SearchTest, RankingAndLimit) {
    note("", "кот");
    const int64_t best = note("", "кот кот кот");
    note("", "собака");
    auto hits = ok(search_notes_and_tasks(store, "кот", 1, std::nullopt));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, best);
    // Every word must match.
    EXPECT_EQ(search("кот соб").size(), 0u);
}

// The kept rows' snippets are made together; each hit, a task's or a note's, must get its own.
TEST_F(SearchTest, EachHitCarriesItsOwnSnippet) {
    const std::map<std::pair<std::string, int64_t>, std::string> want = {
        {{"note", note("", "кот спит")}, "<b>кот</b> спит"},
        {{"task", task("Дом", "кот ест")}, "<b>кот</b> ест"},
        {{"note", note("", "кот кот бежит")}, "<b>кот</b> <b>кот</b> бежит"},
        {{"task", task("Сад", "кот кот кот поёт")}, "<b>кот</b> <b>кот</b> <b>кот</b> поёт"},
    };
    std::map<std::pair<std::string, int64_t>, std::string> seen;
    for (const auto& hit : search("кот")) seen[{hit.kind, hit.id}] = hit.snippet;
    EXPECT_EQ(seen, want);
}

TEST_F(SearchTest, IndexRowsLeftBehindAreDropped) {
    note("", "призрак");
    ok(store.exec("INSERT INTO search (kind, ref_id, text) VALUES ('note', 424242, 'призрак'),"
                  " ('task', 424243, 'призрак')"));
    EXPECT_EQ(search("призрак").size(), 1u);
}

// search_rank must give bm25's very scores, so the ranked rows and their order stay as bm25's.
// The rows mix sizes and repeated words; deleted ones leave gaps both near (the size cursor
// steps) and far (it seeks) between matching rowids.
TEST_F(SearchTest, SearchRankIsBm25ToTheBit) {
    const char* words[] = {"кот", "кошка", "кит", "мир", "mint", "milk", "ё", "к", "м", "дом"};
    uint32_t x = 2463534242u;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int i = 0; i < 300; ++i) {
        std::string text;
        const int n = 1 + static_cast<int>(next() % 14);
        for (int w = 0; w < n; ++w) text += std::string(words[next() % 10]) + " ";
        if (i % 3 == 0) task(text.c_str(), "дом кот");
        else note("", text.c_str());
    }
    ok(store.exec("DELETE FROM notes WHERE id % 7 = 0; DELETE FROM notes WHERE id BETWEEN 120 AND 180"));
    // The ranking function arrives with the connection's first search.
    search("кот");

    using Row = std::pair<int64_t, uint64_t>;
    auto rows = [&](const char* sql, const std::string& query) {
        std::vector<Row> out;
        for (const auto& [rowid, score] : ok(store.query_rows<int64_t, double>(sql, query)))
            out.emplace_back(rowid, std::bit_cast<uint64_t>(score));
        return out;
    };
    // As build_search_query writes them, and a plain phrase of two words.
    const char* queries[] = {"\"кот\"*", "\"ко\"*", "\"mi\"*", "\"к\"*", "\"к\"* \"м\"*", "\"кот\"* \"дом\"*",
                             "\"кошка\"* \"мир\"*", "\"нетслова\"*", "\"кот\"* \"нетслова\"*", "\"е\"* \"е\"*",
                             "\"кот кошка\""};
    for (const char* query : queries) {
        const auto by_bm25 = rows("SELECT rowid, bm25(search) FROM search WHERE search MATCH ?1 ORDER BY rowid", query);
        EXPECT_EQ(rows("SELECT rowid, search_rank(search) FROM search WHERE search MATCH ?1 ORDER BY rowid", query),
                  by_bm25)
            << query;
        EXPECT_EQ(rows("SELECT rowid, bm25(search) FROM search WHERE search MATCH ?1 ORDER BY search_rank(search)", query),
                  rows("SELECT rowid, bm25(search) FROM search WHERE search MATCH ?1 ORDER BY bm25(search)", query))
            << query;
        if (!std::string_view(query).contains("нетслова")) {
            EXPECT_GT(by_bm25.size(), 10u) << query;
        }
    }
}

TEST_F(SearchTest, EveryConnectionRanks) {
    note("", "маяк");
    EXPECT_FALSE(ok(search_rank_registered(store)));
    EXPECT_EQ(search("мая").size(), 1u);
    EXPECT_TRUE(ok(search_rank_registered(store)));
    Store other = ok(open_store(dir.file("profile.db")));
    EXPECT_EQ(ok(search_notes_and_tasks(other, "мая", 50, std::nullopt)).size(), 1u);
}

// A fixed generator, so every run builds the same corpus.
struct XorShift {
    uint32_t x;
    uint32_t operator()() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// The plain form of a search, one statement ranking by bm25 with a snippet on every row, and
// each hit completed as the answer completes it; search_notes_and_tasks must give the same hits
// in the same order, ties (equal texts score alike) in rowid order, with the same snippets.
struct SearchAgainstPlainForm : SearchTest {
    std::vector<SearchHit> plain(const std::string& text, uint32_t limit, std::optional<SearchScope> scope) {
        const auto query = build_search_query(text);
        if (!query) return {};
        std::optional<std::string_view> kind;
        if (scope) kind = *scope == SearchScope::Notes ? "note" : "task";
        const auto rows = ok(store.query_rows<std::string, int64_t, std::string>(
            "SELECT kind, ref_id, snippet(search, 2, char(1), char(2), '…', 12) FROM search"
            " WHERE search MATCH ?1 AND (?3 IS NULL"
            " OR (?3 = 'note' AND kind = 'note' AND EXISTS (SELECT 1 FROM notes n WHERE n.id = search.ref_id"
            " AND n.archived_at IS NULL AND (n.origin <> 'parked' OR n.triaged_at IS NOT NULL)))"
            " OR (?3 = 'task' AND kind = 'task' AND EXISTS (SELECT 1 FROM tasks t WHERE t.id = search.ref_id"
            " AND t.archived_at IS NULL)))"
            " ORDER BY bm25(search) LIMIT ?2",
            *query, limit, kind));
        std::vector<SearchHit> out;
        for (const auto& [row_kind, ref_id, marked] : rows) {
            const auto item = ok(store.query_rows<std::string, std::optional<int64_t>, bool, bool, std::string>(
                row_kind == "note" ? "SELECT title, list_id, archived_at IS NOT NULL,"
                                     " (origin = 'parked' AND triaged_at IS NULL), body FROM notes WHERE id = ?1"
                                   : "SELECT title, list_id, status = 'done', 0, notes FROM tasks"
                                     " WHERE id = ?1 AND archived_at IS NULL",
                ref_id));
            if (item.empty()) continue;
            const auto& [title, list_id, archived, inbox, body] = item.front();
            std::string s = orvane::core::restore_snippet_text(marked, title + ' ' + body);
            s = orvane::core::snippet_plain_text(orvane::core::strip_snippet_title(s, title));
            std::string html;
            for (char c : orvane::core::escape_html(s)) html += c == '\x01' ? "<b>" : c == '\x02' ? "</b>" : std::string(1, c);
            out.push_back(SearchHit{row_kind, ref_id, title, html, list_id, archived, inbox});
        }
        return out;
    }
};

TEST_F(SearchAgainstPlainForm, SameHitsOrderAndSnippets) {
    const char* words[] = {"кот", "кошка", "кит", "мир", "mint", "milk", "ёж", "ежи", "дом", "& <b>"};
    XorShift next{88172645u};
    auto text = [&](int most) {
        std::string t;
        const int n = 1 + static_cast<int>(next() % static_cast<uint32_t>(most));
        for (int w = 0; w < n; ++w) t += std::string(w ? (next() % 9 ? " " : "\n- [x] ") : "") + words[next() % 10];
        return t;
    };
    for (int i = 0; i < 400; ++i) {
        if (i % 4 == 0) {
            const int64_t id = task(text(3).c_str(), i % 8 ? text(12).c_str() : "");
            if (i % 12 == 0) ok(complete_task(store, id, at("2024-03-10T11:00:00Z")));
        } else if (i % 10 == 1) {
            note("", "кот дом");  // a run of equal texts, which score alike
        } else {
            note(i % 3 ? "" : text(2).c_str(), text(i % 5 ? 20 : 120).c_str(), i % 7 == 0 ? "parked" : "note");
        }
    }
    ok(store.exec("UPDATE notes SET archived_at = 'x' WHERE id % 9 = 0;"
                  "UPDATE notes SET triaged_at = 'x' WHERE origin = 'parked' AND id % 2 = 0;"
                  "UPDATE tasks SET archived_at = 'x' WHERE id % 11 = 0;"
                  "DELETE FROM notes WHERE id % 13 = 0;"
                  // Index rows whose record is gone, one of them off the rowid layout.
                  "INSERT INTO search (kind, ref_id, text) VALUES ('note', 424242, 'кот кот дом');"
                  "INSERT INTO search (rowid, kind, ref_id, text) VALUES (2 * 424243, 'task', 424243, 'кот');"));

    const char* texts[] = {"ко", "кот", "к", "ё", "ежи", "кот дом", "дом кот", "mi", "mint milk", "кот кот",
                           "\"кот дом\"", "b", "нет", "кит нет", "Ёж", "ко до", "к м", "ё к", "mi ко", "ки нет",
                           "до ко м"};
    const std::optional<SearchScope> scopes[] = {std::nullopt, SearchScope::Notes, SearchScope::Tasks};
    size_t compared = 0;
    for (const char* t : texts)
        for (const auto scope : scopes)
            for (const uint32_t limit : {1u, 3u, 50u, 1000u}) {
                const auto want = plain(t, limit, scope);
                EXPECT_EQ(ok(search_notes_and_tasks(store, t, limit, scope)), want)
                    << t << " scope " << (scope ? static_cast<int>(*scope) : -1) << " limit " << limit;
                compared += want.size();
            }
    EXPECT_GT(compared, 1000u);  // the corpus matches, so the comparison has hits to compare
}

namespace {

// search_top's rows for a query of words, with the kept rows' snippets. `pages` lets it read the
// whole match from the index's own pages; without, a query of one word walks FTS5's cursor
// through the whole match at the first call, and one of more words is offered a row a call.
struct TopOf {
    std::vector<std::tuple<int64_t, uint64_t, bool, std::string, int64_t, std::string>> rows;
    TopRows::Walk walked = TopRows::Walk::none;
    bool unsure = false;
    bool declined = false;
};

TopOf top_of(Store& store, const std::string& words, uint32_t limit, bool pages, int tokens = 12) {
    if (!ok(search_rank_registered(store))) ok(register_search_rank(store));
    const std::string query = *build_search_query(words);
    const bool whole = pages || query.find(' ') == std::string::npos;
    Statement st = ok(store.prepare(whole ? "SELECT search_top(search, ?2) FROM search WHERE search MATCH ?1 LIMIT 1"
                                          : "SELECT count(*) FROM search WHERE search MATCH ?1 AND search_top(search, ?2)"));
    WholeMatchReaders readers(store, tokens);
    TopRows top;
    top.limit = limit;
    top.whole_match = whole;
    if (whole) readers.attach(top, query, pages);
    ok(st.bind(1, query));
    sqlite3_bind_pointer(st.handle(), 2, &top, kTopRowsPointer, nullptr);
    ok(st.step());
    st.reset();
    std::sort(top.rows.begin(), top.rows.end(), ranks_before);
    TopOf out;
    for (const auto& r : top.rows)
        out.rows.emplace_back(r.rowid, std::bit_cast<uint64_t>(r.score), r.made, r.kind, r.ref_id, r.snippet);
    out.walked = top.walked;
    out.unsure = top.unsure;
    out.declined = top.declined;
    return out;
}

// The cursor's rows with the snippets the pages made. Offered a row a call, search_top makes
// none; the search's own are held to snippet()'s by the tests of the whole search.
std::vector<std::tuple<int64_t, uint64_t, bool, std::string, int64_t, std::string>> same_rows(const TopOf& pages,
                                                                                             const TopOf& cursor) {
    auto rows = cursor.rows;
    for (size_t i = 0; i < rows.size() && i < pages.rows.size(); ++i)
        if (!std::get<2>(rows[i]) && std::get<0>(rows[i]) == std::get<0>(pages.rows[i])) {
            std::get<2>(rows[i]) = std::get<2>(pages.rows[i]);
            std::get<3>(rows[i]) = std::get<3>(pages.rows[i]);
            std::get<4>(rows[i]) = std::get<4>(pages.rows[i]);
            std::get<5>(rows[i]) = std::get<5>(pages.rows[i]);
        }
    return rows;
}

}  // namespace

// The index as a profile's years leave it: many segments of every level, deleted and rewritten
// rows shadowed by newer segments, rowids far apart, hits far apart, and a note whose hits of one
// word run over several leaves. Read from the pages, the match gives the cursor's rows, scores
// and snippets, and the search the plain form's.
TEST_F(SearchAgainstPlainForm, ThePagesGiveWhatTheCursorGives) {
    const char* words[] = {"кот", "кошка", "кит", "мир", "mint", "milk", "ёж", "ежи", "дом", "кора"};
    XorShift next{2166136261u};
    auto text = [&](int most) {
        std::string t;
        const int n = 1 + static_cast<int>(next() % static_cast<uint32_t>(most));
        for (int w = 0; w < n; ++w) {
            t += w ? " " : "";
            // Now and then a long run of other words: a hit 130 words on needs a varint of two bytes.
            if (next() % 40 == 0)
                for (int f = 0; f < 130; ++f) t += "слово ";
            t += words[next() % 10];
        }
        return t;
    };
    std::vector<int64_t> ids;
    for (int i = 0; i < 700; ++i)
        ids.push_back(i % 5 == 0 ? task(text(4).c_str(), text(12).c_str()) : note("", text(i % 9 ? 25 : 200).c_str()));
    std::string many;
    for (int i = 0; i < 6000; ++i) many += i % 3 ? "кот " : "кошка ";
    const int64_t long_note = note("", many.c_str());
    ok(store.exec("DELETE FROM notes WHERE id % 5 = 1; DELETE FROM tasks WHERE id % 7 = 0"));
    ok(store.exec("DELETE FROM notes WHERE id BETWEEN 200 AND 300"));  // rowids 200 apart
    for (size_t i = 0; i < ids.size(); i += 11)
        if (i % 5) ok(set_note_body(store, ids[i], text(30), at("2024-03-11T10:00:00Z")));
    ok(set_note_body(store, long_note, many + " мир", at("2024-03-11T10:00:00Z")));
    ASSERT_GT(count_rows("SELECT count(*) FROM search_data"), 40);

    // Words of one and two letters, alone and together (a row of the match holds every one).
    for (const char* w : {"ко", "ки", "ми", "mi", "еж", "ёж", "сл", "до", "ма", "ко ми", "к м", "ки до", "ё ко", "ко ко",
                          "сл ми", "ма ко", "mi к", "к м д"})
        for (const uint32_t limit : {1u, 50u, 1000u}) {
            const auto from_pages = top_of(store, w, limit, true), from_cursor = top_of(store, w, limit, false);
            // A query that matches nothing walks nothing; one of more words goes a row a call
            // without the pages.
            const bool matches =
                count_rows("SELECT count(*) FROM search WHERE search MATCH '" + *build_search_query(w) + "'") > 0;
            const bool one_word = !std::string_view(w).contains(' ');
            EXPECT_EQ(from_pages.walked, matches ? TopRows::Walk::pages : TopRows::Walk::none) << w;
            EXPECT_EQ(from_cursor.walked, matches && one_word ? TopRows::Walk::cursor : TopRows::Walk::none) << w;
            EXPECT_FALSE(from_pages.unsure || from_cursor.unsure || from_pages.declined) << w;
            EXPECT_EQ(same_rows(from_pages, from_cursor), from_pages.rows) << w << " limit " << limit;
            for (const auto scope :
                 {std::optional<SearchScope>{}, std::optional{SearchScope::Notes}, std::optional{SearchScope::Tasks}})
                EXPECT_EQ(ok(search_notes_and_tasks(store, w, limit, scope)), plain(w, limit, scope))
                    << w << " limit " << limit;
        }
}

// Snippets made beside the ranking, against FTS5's: sentences begun after full stops and colons,
// texts shorter and longer than a snippet, hits only far into a text, an ellipsis and ё in the
// item's own text, and words of more than one token, which take snippet() itself.
TEST_F(SearchAgainstPlainForm, SnippetsAsFts5MakesThem) {
    std::string far;
    for (int i = 0; i < 60; ++i) far += "слово ";
    const std::string texts[] = {
        "кот.",
        "кот",
        "раз два три четыре пять шесть семь восемь девять десять одиннадцать кот",
        "раз два три четыре пять шесть семь восемь девять десять одиннадцать двенадцать кот",
        "Один. Два: кот три четыре пять шесть семь восемь девять десять одиннадцать двенадцать кот",
        "Один.\n\tДва.  кот кот, три:четыре кот",
        far + "кот кот " + far + "кот",
        far + ". Начало: " + far + "кот. Конец",
        "…кот (кот) " + far + " кот… ёлка",
        "Ёлка и ёж: кот ёжик " + far + "ёж",
        "кот-дом и кот дом",
        "а. б. в. г. д. е. ж. з. и. к. кот. л. м.",
        far + "мир. " + far + "мир: мир мир. мир",
    };
    for (size_t i = 0; i < std::size(texts); ++i) {
        if (i % 3 == 2) task(("Задача " + std::to_string(i)).c_str(), texts[i].c_str());
        else note(i % 2 ? "" : "Заголовок кот", texts[i].c_str());
    }
    // Words of one and two letters together: a window scores 1000 for each word it holds and 1
    // for each further hit, and a token two words hit ("ко к") is marked once.
    for (const char* w : {"кот", "ко", "ёж", "ел", "од", "дв", "кот-дом", "ми", "сл", "на", "ко.", "за", "ко дв", "од ко",
                          "ми сл", "ко к", "ел ё", "на ко сл", "ко ко", "ко кот"})
        for (const uint32_t limit : {3u, 50u})
            EXPECT_EQ(ok(search_notes_and_tasks(store, w, limit, std::nullopt)), plain(w, limit, std::nullopt)) << w;
    // Every hit of the words "ко" and "сл" was made beside the ranking.
    for (const auto& row : top_of(store, "ко сл", 50, true).rows) EXPECT_TRUE(std::get<2>(row)) << std::get<0>(row);
    // Every one of the word "кот"'s hits was made beside the ranking.
    for (const auto& row : top_of(store, "кот", 50, true).rows) EXPECT_TRUE(std::get<2>(row)) << std::get<0>(row);
}

// A wide snippet: the first sentence's window with one hit scores 1120, and a later sentence
// whose window holds thirty hits scores more, so the search for the best goes on past the first.
TEST_F(SearchAgainstPlainForm, AWideSnippetFindsTheBestSentencePastTheFirst) {
    std::string text = "слово кот мир ";
    for (int i = 0; i < 50; ++i) text += "слово ";
    text += "слово. слово ";
    for (int i = 0; i < 30; ++i) text += "кот ";
    text += "мир";
    note("", text.c_str());
    // One word, and two: a window holding both scores 2000 and more.
    for (const char* words : {"кот", "ко ми"}) {
        const auto want = ok(store.query_rows<std::string>(
            "SELECT snippet(search, 2, char(1), char(2), '…', 40) FROM search WHERE search MATCH ?1",
            *build_search_query(words)));
        const auto rows = top_of(store, words, 1, true, 40).rows;
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(want.size(), 1u);
        EXPECT_TRUE(std::get<2>(rows[0])) << words;
        EXPECT_EQ(std::get<5>(rows[0]), std::get<0>(want[0])) << words;
    }
}

// Inside a transaction the index's pages may not hold its last writes yet: the cursor walks.
TEST_F(SearchAgainstPlainForm, AnOpenTransactionReadsThroughTheCursor) {
    for (int i = 0; i < 30; ++i) note("", i % 2 ? "кот дом" : "кошка");
    auto tx = ok(Transaction::begin(store));
    const int64_t fresh = note("", "кот кот кот");
    EXPECT_EQ(top_of(store, "ко", 50, true).walked, TopRows::Walk::cursor);
    const auto hits = ok(search_notes_and_tasks(store, "ко", 50, std::nullopt));
    EXPECT_EQ(hits, plain("ко", 50, std::nullopt));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].id, fresh);
    // Two words: the pages decline, and the match goes a row a call.
    const auto two = top_of(store, "ко до", 50, true);
    EXPECT_TRUE(two.declined);
    EXPECT_EQ(two.walked, TopRows::Walk::none);
    EXPECT_TRUE(two.rows.empty());
    EXPECT_EQ(ok(search_notes_and_tasks(store, "ко до", 50, std::nullopt)), plain("ко до", 50, std::nullopt));
    ok(tx.commit());
    EXPECT_EQ(top_of(store, "ко", 50, true).walked, TopRows::Walk::pages);
    EXPECT_EQ(top_of(store, "ко до", 50, true).walked, TopRows::Walk::pages);
}

// More rows than the walk keeps while the match goes by. The rows of a scope that all rank below
// many others are not among those kept, and the match is walked again, reading sizes a batch at
// a time; without the scope the kept rows are enough.
TEST_F(SearchAgainstPlainForm, AScopeOfLowRowsIsWalkedAgain) {
    for (int i = 0; i < 1300; ++i) {
        std::string text;
        for (int k = 0; k <= i % 5; ++k) text += i % 2 ? "кот " : "кошка ";
        for (int k = 0; k < i % 11; ++k) text += "слово ";
        note("", text.c_str());
    }
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += "слово ";
    for (int i = 0; i < 80; ++i)
        task(("Задача " + std::to_string(i)).c_str(), (long_text + (i % 3 ? "кот" : "кора")).c_str());
    for (const char* words : {"ко", "ко сл"})
        for (const uint32_t limit : {1u, 50u})
            for (const auto scope : {std::optional{SearchScope::Tasks}, std::optional<SearchScope>{}}) {
                const auto hits = ok(search_notes_and_tasks(store, words, limit, scope));
                EXPECT_EQ(hits, plain(words, limit, scope)) << words << " " << limit;
                ASSERT_FALSE(hits.empty());
            }
}

// A damaged index leaf, read from the pages: the search ends, with hits or a clear error, and
// reads nothing outside the leaf (the sanitizer build runs this too).
TEST_F(SearchAgainstPlainForm, ADamagedLeafEndsTheSearchWithinItsBytes) {
    std::string many;
    for (int i = 0; i < 400; ++i) many += i % 3 ? "кот " : "кошка ";
    for (int i = 0; i < 60; ++i) note("", i % 4 ? "кот дом кит" : many.c_str());
    const auto ids = ok(store.query_rows<int64_t>("SELECT id FROM search_data WHERE id > 10 ORDER BY id"));
    ASSERT_GT(ids.size(), 3u);
    uint32_t x = 12345u;
    for (const auto& [id] : ids)
        for (int damage = 0; damage < 4; ++damage) {
            auto tx = ok(Transaction::begin(store));
            const auto block = ok(store.query_rows<std::vector<uint8_t>>("SELECT block FROM search_data WHERE id = ?1", id));
            std::vector<uint8_t> b = std::get<0>(block.at(0));
            if (damage == 0) b.resize(b.size() / 2);                      // cut short
            else if (damage == 1) std::fill(b.begin(), b.begin() + std::min<size_t>(4, b.size()), 0xff);  // its header
            else
                for (auto& c : b) c = (x = x * 1103515245u + 12345u, (x >> 16) % 7 ? c : static_cast<uint8_t>(x >> 8));
            ok(store.execute("UPDATE search_data SET block = ?2 WHERE id = ?1", id, Blob{b}));
            ok(tx.commit());
            for (const char* w : {"ко", "ки", "кот", "ко ки", "к д"}) (void)search_notes_and_tasks(store, w, 50, std::nullopt);
            auto undo = ok(Transaction::begin(store));
            ok(store.execute("UPDATE search_data SET block = ?2 WHERE id = ?1", id, Blob{std::get<0>(block.at(0))}));
            ok(undo.commit());
        }
    EXPECT_EQ(ok(search_notes_and_tasks(store, "ко", 50, std::nullopt)), plain("ко", 50, std::nullopt));
    EXPECT_EQ(ok(search_notes_and_tasks(store, "ко ки", 50, std::nullopt)), plain("ко ки", 50, std::nullopt));
}

// A segment all of whose rows went under secure-delete, as a file of a newer SQLite may hold it:
// its leaves are emptied in place (no term, no rowid) and, of its search_idx rows, only its first
// leaf's stays. FTS5's seek finds no term on such a leaf and passes the segment over; the pages
// do too, instead of leaving every search to the cursor.
TEST_F(SearchAgainstPlainForm, AnEmptiedSegmentIsPassedOver) {
    for (int i = 0; i < 40; ++i) note("", i % 2 ? "кот дом мир" : "кошка ёж дом");
    const auto block = [&](int64_t id) {
        return std::get<0>(ok(store.query_rows<std::vector<uint8_t>>("SELECT block FROM search_data WHERE id = ?1", id)).at(0));
    };
    const auto averages = block(1);  // the row count and sizes without the rows to go
    // The rows to go get a segment of their own, over more than one leaf.
    ok(store.exec("INSERT INTO search (search, rank) VALUES ('automerge', 0)"));
    const auto segments = [&] { return ok(store.query_rows<int64_t>("SELECT DISTINCT segid FROM search_idx ORDER BY 1")); };
    const auto before = segments();
    std::string words;
    for (int i = 0; i < 600; ++i) words += "кот" + std::to_string(i) + " ";
    {
        auto tx = ok(Transaction::begin(store));
        for (int64_t id = 900001; id < 900007; id += 2)
            ok(store.execute("INSERT INTO search (rowid, kind, ref_id, text) VALUES (?1, 'note', ?1, ?2)", id, words + "ко дом"));
        ok(tx.commit());
    }
    auto after = segments();
    std::erase_if(after, [&](const auto& s) { return std::find(before.begin(), before.end(), s) != before.end(); });
    ASSERT_EQ(after.size(), 1u);
    const int64_t segment = std::get<0>(after[0]);
    ASSERT_GT(count_rows("SELECT count(*) FROM search_idx WHERE segid = " + std::to_string(segment)), 1);
    {
        auto tx = ok(Transaction::begin(store));
        ok(store.execute("DELETE FROM search_data WHERE id >> 37 = ?1 AND (id >> 36) & 1", segment));  // doclist indexes
        ok(store.execute("UPDATE search_data SET block = x'00000004' WHERE id >> 37 = ?1", segment));
        ok(store.execute("DELETE FROM search_idx WHERE segid = ?1 AND pgno >> 1 <> 1", segment));
        ok(store.execute("UPDATE search_idx SET pgno = pgno & ~1 WHERE segid = ?1", segment));
        ok(store.exec("DELETE FROM search_content WHERE id BETWEEN 900001 AND 900005;"
                      "DELETE FROM search_docsize WHERE id BETWEEN 900001 AND 900005"));
        ok(store.execute("UPDATE search_data SET block = ?1 WHERE id = 1", Blob{averages}));
        ok(tx.commit());
    }
    for (const char* w : {"ко", "до", "ко до", "к д", "к м"}) {
        const auto from_pages = top_of(store, w, 50, true), from_cursor = top_of(store, w, 50, false);
        EXPECT_EQ(from_pages.walked, TopRows::Walk::pages) << w;
        EXPECT_FALSE(from_pages.unsure || from_pages.declined) << w;
        EXPECT_EQ(same_rows(from_pages, from_cursor), from_pages.rows) << w;
        EXPECT_EQ(ok(search_notes_and_tasks(store, w, 50, std::nullopt)), plain(w, 50, std::nullopt)) << w;
    }
    EXPECT_EQ(ok(search_notes_and_tasks(store, "ко", 50, std::nullopt)).size(), 40u);
}

// The prefix sizes the pages are read by are the ones the search table is made with.
TEST_F(SearchAgainstPlainForm, ThePagesPrefixSizesAreTheTables) {
    const std::string table = *ok(store.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'search'"));
    const size_t at = table.find("prefix = '");
    ASSERT_NE(at, std::string::npos) << table;
    std::vector<int> declared;
    std::istringstream sizes(table.substr(at + 10, table.find('\'', at + 10) - at - 10));
    for (int n; sizes >> n;) declared.push_back(n);
    EXPECT_EQ(declared, std::vector<int>(search_table::kPrefixSizes.begin(), search_table::kPrefixSizes.end()));
    WholeMatchReaders readers(store);
    TopRows top;
    readers.attach(top, "\"ко\"*");
    ASSERT_NE(top.index, nullptr);
    EXPECT_EQ(top.index->prefix_sizes, declared);
    // And each of them is read from the pages: a prefix of every size the table declares.
    note("", "абв");
    for (const char* w : {"а а", "аб"}) EXPECT_EQ(top_of(store, w, 50, true).walked, TopRows::Walk::pages) << w;
}

// An incremental merge stopped at each of its steps in turn: its inputs are trimmed, and one
// whose terms have all gone to the output stays in the structure, empty, until the merge ends.
// At every step the pages give what the cursor gives.
TEST_F(SearchAgainstPlainForm, EveryStepOfAMergeIsReadFromThePages) {
    ok(store.exec("INSERT INTO search (search, rank) VALUES ('automerge', 0)"));
    note("", "абрикос аист");  // early terms only, in every index: all merged before the others'
    std::string words;
    for (int i = 0; i < 700; ++i) words += "кот" + std::to_string(i) + " яблоко" + std::to_string(i) + " ";
    for (int i = 0; i < 4; ++i) note("", (words + "ко кот").c_str());
    const auto structure = [&] {
        return std::get<0>(ok(store.query_rows<std::vector<uint8_t>>("SELECT block FROM search_data WHERE id = 10")).at(0));
    };
    int steps = 0;
    for (auto before = structure();; ++steps) {
        for (const char* w : {"аи", "ко", "яб", "ко яб", "аи а"}) {
            const auto from_pages = top_of(store, w, 50, true), from_cursor = top_of(store, w, 50, false);
            ASSERT_EQ(from_pages.walked, TopRows::Walk::pages) << w << " step " << steps;
            ASSERT_EQ(same_rows(from_pages, from_cursor), from_pages.rows) << w << " step " << steps;
            ASSERT_EQ(ok(search_notes_and_tasks(store, w, 50, std::nullopt)), plain(w, 50, std::nullopt)) << w;
        }
        ok(store.exec("INSERT INTO search (search, rank) VALUES ('merge', -1)"));
        const auto after = structure();
        if (after == before || steps > 500) break;  // merged into one segment
        before = after;
    }
    EXPECT_GT(steps, 3);
}
