#include "storage/json_forms.hpp"

#include <gtest/gtest.h>

#include "storage/json_reader.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

constexpr const char* kFullView =
    R"({"id":"v-1","name":"Week","filters":{"all_lists":false,"list_id":7,"status":"done","date":"week",)"
    R"("estimate":"set","priority":"high"},"position":3,"revision":"r1","deleted":true})";

SavedView full_view() {
    SavedView v;
    v.id = "v-1";
    v.name = "Week";
    v.filters = ViewFilters{false, 7, ViewStatus::Done, ViewDate::Week, ViewEstimate::Set, "high"};
    v.position = 3;
    v.revision = "r1";
    v.deleted = true;
    return v;
}

}  // namespace

TEST(JsonForms, SavedViewIsWrittenCompactInItsOrderAndReadsBack) {
    EXPECT_EQ(write_saved_view(full_view()), kFullView);
    EXPECT_EQ(ok(read_saved_view(kFullView)), full_view());

    SavedView plain;
    plain.id = "a";
    plain.name = "ё \"q\"";
    EXPECT_EQ(write_saved_view(plain),
              R"({"id":"a","name":"ё \"q\"","filters":{"all_lists":true,"list_id":null,"status":"open","date":"any",)"
              R"("estimate":"any","priority":null},"position":0,"revision":"","deleted":false})");
    EXPECT_EQ(ok(read_saved_view(write_saved_view(plain))), plain);
}

TEST(JsonForms, MissingMembersTakeTheirDefaults) {
    const SavedView v = ok(read_saved_view(" \n{\"id\":\"x\",\"name\":\"n\",\"filters\":{}}\t\r\n"));
    EXPECT_EQ(v.position, 0u);
    EXPECT_EQ(v.revision, "");
    EXPECT_FALSE(v.deleted);
    EXPECT_EQ(v.filters, ViewFilters{});
    EXPECT_TRUE(v.filters.all_lists);
    EXPECT_FALSE(v.filters.list_id);
    // Written nulls read as absent.
    EXPECT_FALSE(ok(read_saved_view(R"({"id":"x","name":"n","filters":{"list_id":null,"priority":null}})")).filters.priority);
}

TEST(JsonForms, StrictViewReaderNamesTheProblemAndItsPlace) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"id":"x","name":"n","filters":{},"colour":1})",
         "unknown field `colour`, expected one of `id`, `name`, `filters`, `position`, `revision`, `deleted` at line 1, column 42"},
        {"{\"id\":\"x\",\n\"id\":\"y\"}", "duplicate field `id` at line 2, column 4"},
        {R"({"id":"x","name":"n","filters":{"status":"Open"}})",
         "unknown variant `Open`, expected one of `open`, `done`, `any` at line 1, column 47"},
        {R"({"id":"x","name":"n","filters":{"all":true}})", "unknown field `all`, expected one of `all_lists`, `list_id`, `status`, `date`, `estimate`, `priority` at line 1, column 37"},
        {R"({"id":"x","name":"n"})", "missing field `filters` at line 1, column 21"},
        {R"({"name":"n","filters":{}})", "missing field `id` at line 1, column 25"},
        {R"({"id":"x","name":"n","filters":{},"position":-1})", "invalid value: integer `-1`, expected a whole number from 0 to 4294967295 at line 1, column 47"},
        {R"({"id":"x","name":"n","filters":{},"position":4294967296})", "invalid value: integer `4294967296`, expected a whole number from 0 to 4294967295 at line 1, column 55"},
        {R"({"id":"x","name":"n","filters":{},"position":1.5})", "invalid type: floating point `1.5`, expected a whole number from 0 to 4294967295 at line 1, column 48"},
        {R"({"id":"x","name":"n","filters":{"list_id":9223372036854775808}})", "invalid value: integer `9223372036854775808`, expected a 64-bit signed integer at line 1, column 61"},
        {R"({"id":1,"name":"n","filters":{}})", "invalid type: integer `1`, expected a string at line 1, column 7"},
        {R"({"id":"x","name":"n","filters":{},"deleted":"no"})", "invalid type: string \"no\", expected a boolean at line 1, column 48"},
        {R"(["x"])", "invalid type: array, expected struct SavedView at line 1, column 5"},
    };
    for (const auto& c : cases) {
        auto r = read_saved_view(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, StorageError::Kind::Invalid);
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
}

TEST(JsonForms, OnlyWhiteSpaceMayFollowTheValue) {
    const std::string good = R"({"id":"x","name":"n","filters":{}})";
    for (const std::string& tail : {std::string(" {}"), std::string("x"), std::string(" //"), std::string("\f")}) {
        auto r = read_saved_view(good + tail);
        ASSERT_FALSE(r) << tail;
        EXPECT_NE(r.error().message.find("line 1, column"), std::string::npos) << r.error().message;
    }
    EXPECT_FALSE(read_saved_view("\xEF\xBB\xBF" + good));
    EXPECT_FALSE(read_saved_view(""));
    EXPECT_FALSE(read_saved_view("{\"id\":\"\xFF\"}"));
}

TEST(JsonForms, NotificationItemsSkipUnknownMembersButNotDuplicates) {
    const std::vector<NewNotification> items = {{"k", "T", "b", std::nullopt}, {"k2", "T2", "", "L"}};
    const std::string text = write_new_notifications(items);
    EXPECT_EQ(text, R"([{"kind":"k","title":"T","body":"b","link":null},{"kind":"k2","title":"T2","body":"","link":"L"}])");
    EXPECT_EQ(ok(read_new_notifications(text)), items);
    EXPECT_EQ(write_new_notifications({}), "[]");
    EXPECT_TRUE(ok(read_new_notifications(" [] ")).empty());

    auto extra = ok(read_new_notifications(R"([{"kind":"k","title":"t","body":"b","x":{"y":[1]}}])"));
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_FALSE(extra[0].link);

    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"([{"kind":"k","title":"t","body":"b","kind":"j"}])", "duplicate field `kind` at line 1, column 42"},
        {R"([{"kind":"k","title":"t","body":"b","x":{"a":1,"a":2}}])", "duplicate field `a` at line 1, column 50"},
        {R"([{"kind":"k","title":"t"}])", "missing field `body` at line 1, column 25"},
        {R"([{"kind":"k","title":"t","body":7}])", "invalid type: integer `7`, expected a string at line 1, column 33"},
        {R"([{"kind":"k","title":"t","body":"b","link":1}])", "invalid type: integer `1`, expected a string at line 1, column 44"},
        {R"({"kind":"k"})", "invalid type: object, expected a sequence at line 1, column 12"},
        {R"([1])", "invalid type: integer `1`, expected struct NewNotification at line 1, column 2"},
    };
    for (const auto& c : cases) {
        auto r = read_new_notifications(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
}

TEST(JsonForms, SyntaxErrorsCarryTheParsersPlace) {
    auto r = read_new_notifications("[\n{\"kind\":tru}]");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("parse error at line 2, column")) << r.error().message;
    EXPECT_EQ(r.error().text().rfind("не удалось прочитать сохранённые данные: ", 0), 0u);
}

TEST(JsonForms, DeepNestingIsRefusedBeforeItsPathsAreBuilt) {
    // 512 levels still read; one more is refused at the place it starts. A deep unknown member
    // of a notification item is where stored text could carry it.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(read_checked_json(nested(512)).has_value());
    auto r = read_checked_json(nested(513));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "nesting deeper than 512 levels at line 1, column 513");

    const std::string deep = R"([{"kind":"k","title":"t","body":"b","x":)" + nested(200000) + "}]";
    auto items = read_new_notifications(deep);
    ASSERT_FALSE(items);
    EXPECT_TRUE(items.error().message.starts_with("nesting deeper than 512 levels")) << items.error().message;
}
