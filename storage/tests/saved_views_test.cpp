#include <gtest/gtest.h>

#include <functional>

#include "storage/settings_repo.hpp"
#include "storage/tests/repo_fixture.hpp"
#include "storage/workspace_repo.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

constexpr const char* kStale = "Подборка изменилась. Откройте её заново.";

SavedView view(const char* id, const char* name = "Work", uint32_t position = 0) {
    SavedView v;
    v.id = id;
    v.name = name;
    v.position = position;
    return v;
}

std::string repeat(const char* piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

struct SavedViewsTest : RepoTest {
    std::string save_error(SavedView v, std::optional<std::string_view> expected, const char* revision = "r") {
        auto r = save_saved_view(store, std::move(v), expected, revision);
        if (r) return "saved";
        EXPECT_EQ(r.error().kind, StorageError::Kind::Invalid);
        return r.error().message;
    }
    std::vector<std::string> listed_ids() {
        std::vector<std::string> out;
        for (const auto& v : ok(list_saved_views(store))) out.push_back(v.id);
        return out;
    }
};

}  // namespace

TEST(SavedViewRules, Identifiers) {
    struct Case {
        std::string id;
        bool valid;
    };
    const Case cases[] = {{"a-B-9", true}, {"a_b", false}, {"", false}, {std::string(64, 'x'), true},
                          {std::string(65, 'x'), false}, {"ж", false}, {"a b", false}};
    for (const auto& c : cases) EXPECT_EQ(is_valid_id(c.id), c.valid) << c.id;
}

TEST(SavedViewRules, Validation) {
    struct Case {
        const char* what;
        std::function<void(SavedView&)> change;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"80 Cyrillic letters", [](SavedView& v) { v.name = repeat("ж", 80); }, true},
        {"81 letters", [](SavedView& v) { v.name = repeat("ж", 81); }, false},
        {"three spaces", [](SavedView& v) { v.name = "   "; }, false},
        {"padded, counted before trimming", [](SavedView& v) { v.name = "  Work  "; }, true},
        {"tab", [](SavedView& v) { v.name = "a\tb"; }, false},
        {"U+0085", [](SavedView& v) { v.name = "a\u0085b"; }, false},
        {"bad id", [](SavedView& v) { v.id = "a_b"; }, false},
        {"position 1000", [](SavedView& v) { v.position = 1000; }, true},
        {"position 1001", [](SavedView& v) { v.position = 1001; }, false},
        {"list 0 with all lists", [](SavedView& v) { v.filters.list_id = 0; }, false},
        {"list -5", [](SavedView& v) { v.filters.list_id = -5; }, false},
        {"priority High", [](SavedView& v) { v.filters.priority = "High"; }, false},
        {"priority low", [](SavedView& v) { v.filters.priority = "low"; }, true},
    };
    for (const auto& c : cases) {
        SavedView v = view("v");
        c.change(v);
        auto st = validate_saved_view(v);
        EXPECT_EQ(st.has_value(), c.valid) << c.what;
        if (!st) {
            EXPECT_EQ(st.error().message, "invalid saved task view") << c.what;
        }
    }
}

TEST_F(SavedViewsTest, RevisionsRefuseStaleSavesAndTombstonesStay) {
    const SavedView first = ok(save_saved_view(store, view("v", "  Work  "), std::nullopt, "r1"));
    EXPECT_EQ(first.name, "Work");
    EXPECT_EQ(first.revision, "r1");
    EXPECT_EQ(*ok(get_setting(store, "workspace_view_v")), write_saved_view(first));

    EXPECT_EQ(save_error(view("v"), std::nullopt), kStale);  // a create over an existing row
    EXPECT_EQ(save_error(view("v"), "r0"), kStale);
    EXPECT_EQ(ok(save_saved_view(store, view("v", "W2"), "r1", "r2")).revision, "r2");
    EXPECT_EQ(save_error(view("v"), "r1"), kStale);
    EXPECT_EQ(save_error(view("new"), "r1"), kStale);  // an edit of a view that was never stored

    SavedView gone = view("v", "W2");
    gone.deleted = true;
    ok(save_saved_view(store, gone, "r2", "r3"));
    EXPECT_TRUE(listed_ids().empty());
    EXPECT_TRUE(ok(get_setting(store, "workspace_view_v")).has_value());
    EXPECT_EQ(save_error(view("v"), "r3"), kStale);
    EXPECT_EQ(save_error(view("v"), std::nullopt), kStale);
}

TEST_F(SavedViewsTest, AViewOfADeletedListIsRefused) {
    ok(store.execute("INSERT INTO task_lists (id, name) VALUES (3, 'L')"));
    SavedView v = view("v");
    v.filters.all_lists = false;
    v.filters.list_id = 4;
    EXPECT_EQ(save_error(v, std::nullopt), "Список удалён. Выберите другой.");
    // Checked before the revision, so a stale edit reports the list.
    ok(save_saved_view(store, view("v"), std::nullopt, "r1"));
    EXPECT_EQ(save_error(v, "stale"), "Список удалён. Выберите другой.");
    v.filters.list_id = 3;
    EXPECT_EQ(save_error(v, "r1"), "saved");
    v.filters.list_id = 4;
    v.filters.all_lists = true;
    EXPECT_EQ(save_error(v, "r"), "saved");
    v.filters.all_lists = false;
    v.deleted = true;
    EXPECT_EQ(save_error(v, "r"), "saved");
}

TEST_F(SavedViewsTest, ListIsSortedByPositionNameAndId) {
    ok(save_saved_view(store, view("x", "b", 2), std::nullopt, "r"));
    ok(save_saved_view(store, view("y", "B", 1), std::nullopt, "r"));
    ok(save_saved_view(store, view("z", "a", 1), std::nullopt, "r"));
    ok(save_saved_view(store, view("w", "a", 1), std::nullopt, "r"));
    ok(save_saved_view(store, view("c", "Ж", 1), std::nullopt, "r"));
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"y", "w", "z", "c", "x"}));
}

TEST_F(SavedViewsTest, BadStoredViewsAreLeftOutWithTheirKey) {
    ok(save_saved_view(store, view("good"), std::nullopt, "r"));
    SavedView other = view("y");
    struct Bad {
        std::string key;
        std::string value;
    };
    const Bad bad[] = {
        {"workspace_view_", write_saved_view(view("a"))},
        {"workspace_view_x", write_saved_view(other)},  // misfiled
        {"workspace_view_junk", "{not json"},
        {"workspace_view_long", write_saved_view(view("long", repeat("ж", 81).c_str()))},
    };
    for (const auto& b : bad) ok(set_setting(store, b.key, b.value));
    ok(set_setting(store, "workspace_viewer", "ignored"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"good"}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("workspace_view_x left out: saved view identity mismatch"), std::string::npos) << err;
    EXPECT_NE(err.find("workspace_view_junk left out: parse error"), std::string::npos) << err;
    EXPECT_NE(err.find("workspace_view_long left out: invalid saved task view"), std::string::npos) << err;
    EXPECT_NE(err.find("saved view key workspace_view_ names no view"), std::string::npos) << err;
    // Rows are left as they were; a save over an unreadable one reports the reader's error.
    EXPECT_EQ(*ok(get_setting(store, "workspace_view_junk")), "{not json");
    auto r = save_saved_view(store, view("junk"), std::nullopt, "r");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("parse error")) << r.error().message;
}
