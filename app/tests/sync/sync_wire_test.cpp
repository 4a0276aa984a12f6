// The sync protocol's readers and writers: a table of replies taken and refused, the writers'
// member order and nulls.
#include <gtest/gtest.h>

#include "app/sync/sync_wire.hpp"

namespace orvane::app {
namespace {

const std::string kRecord =
    R"({"revision":3,"table_name":"tasks","device_id":"d1","local_id":7,"updated_at":"2026-01-01T00:00:00Z","payload":"{\"id\":7}"})";

std::string pull_with(const std::string& record) {
    return R"({"protocol":2,"records":[)" + record + R"(],"cursor":"c1"})";
}

std::string nested(size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "[";
    for (size_t i = 0; i < depth; ++i) s += "]";
    return s;
}

TEST(SyncWire, PullRepliesTakenAndRefused) {
    struct Case {
        std::string body;
        bool accepted;
        std::string_view refusal;  // a part of the reader's text
    };
    const Case cases[] = {
        {pull_with(kRecord), true, ""},
        {R"({"protocol":2,"records":[],"cursor":""})", true, ""},
        {R"({"cursor":"x","extra":{"deep":[1,2]},"records":[],"protocol":4294967295})", true, ""},
        {pull_with(R"({"revision":1,"table_name":"t","device_id":"d","local_id":-5,"updated_at":"u","payload":"{}","unknown":{"a":1}})"), true, ""},
        {R"([2,[],"c"])", true, ""},
        {R"({"protocol":2,"records":[],"cursor":null})", false, "cursor"},
        {R"({"protocol":2,"records":[]})", false, "missing field `cursor` in struct PullResult"},
        {R"({"protocol":-1,"records":[],"cursor":""})", false, "u32"},
        {R"({"protocol":4294967296,"records":[],"cursor":""})", false, "u32"},
        {R"({"protocol":2,"protocol":2,"records":[],"cursor":""})", false, "protocol"},
        {R"({"protocol":2,"records":[],"cursor":""} x)", false, ""},
        {R"([2,[]])", false, "struct PullResult with 3 elements"},
        {pull_with(R"({"revision":3.0,"table_name":"t","device_id":"d","local_id":1,"updated_at":"u","payload":"{}"})"), false, "i64"},
        {pull_with(R"({"revision":3,"table_name":"t","device_id":"d","local_id":"1","updated_at":"u","payload":"{}"})"), false, "i64"},
        {pull_with(R"({"revision":3,"table_name":"t","device_id":"d","local_id":9223372036854775808,"updated_at":"u","payload":"{}"})"), false, "i64"},
        {pull_with(R"({"revision":3,"table_name":"t","device_id":"d","local_id":1,"updated_at":"u","payload":{"id":1}})"), false, "string"},
        {pull_with(R"({"revision":3,"table_name":"t","device_id":"d","local_id":1,"updated_at":"u","payload":"{}","disposable":null})"), false, "boolean"},
        {pull_with(R"({"table_name":"t","device_id":"d","local_id":1,"updated_at":"u","payload":"{}"})"), false, "missing field `revision` in struct VersionedRecord"},
        {pull_with(R"([3,"t","d",1,"u","{}",false])"), false, "struct VersionedRecord"},
        {R"({"protocol":2,"records":)" + nested(130) + R"(,"cursor":""})", false, "recursion limit"},
        // The limits hold just as far down in members nobody reads.
        {R"({"cursor":"","extra":)" + nested(127) + R"(,"records":[],"protocol":2})", true, ""},
        {R"({"cursor":"","extra":)" + nested(128) + R"(,"records":[],"protocol":2})", false, "recursion limit"},
        {R"({"cursor":"","extra":[{"a":1},{"a":2}],"records":[],"protocol":2})", true, ""},
        {R"({"cursor":"","extra":[{"a":1,"a":2}],"records":[],"protocol":2})", false, "duplicate field `a`"},
        {"\xEF\xBB\xBF" R"({"protocol":2,"records":[],"cursor":""})", false, "expected value"},
        {R"({"protocol":2,"records":[],"cursor":"")", false, ""},
        // The cursor goes into the next query as it stands.
        {R"({"protocol":2,"records":[],"cursor":"c1:AbZ-._~=/%2F"})", true, ""},
        {R"({"protocol":2,"records":[],"cursor":"c 1"})", false, "a cursor the next pull's query cannot carry"},
        {R"({"protocol":2,"records":[],"cursor":"c1\r\nX: y"})", false, "cursor"},
        {R"({"protocol":2,"records":[],"cursor":"c1&limit=1"})", false, "cursor"},
        {R"({"protocol":2,"records":[],"cursor":"c1#"})", false, "cursor"},
        {R"({"protocol":2,"records":[],"cursor":"\u00e9"})", false, "cursor"},
        {R"({"protocol":2,"records":[],"cursor":")" + std::string(1024, 'c') + R"("})", true, ""},
        {R"({"protocol":2,"records":[],"cursor":")" + std::string(8 << 20, 'c') + R"("})", false, "cursor"},
    };
    for (const Case& c : cases) {
        auto r = read_pull_result(c.body);
        EXPECT_EQ(r.has_value(), c.accepted) << c.body << " -> " << (r ? "read" : r.error());
        if (!r && !c.refusal.empty()) {
            EXPECT_NE(r.error().find(c.refusal), std::string::npos) << r.error();
        }
    }
    auto page = read_pull_result(pull_with(kRecord));
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->records[0].record.disposable);
    EXPECT_EQ(page->records[0].revision, 3);
    EXPECT_EQ(page->records[0].record.payload, R"({"id":7})");
    EXPECT_EQ(page->cursor, "c1");
}

TEST(SyncWire, PushRepliesAndConflictLists) {
    const std::string receipt = R"({"mutation_id":"d:tasks:4","canonical":)" + kRecord + R"(,"conflict_ids":[-2,5]})";
    auto ok = read_push_result(R"({"protocol":2,"receipts":[)" + receipt + R"(]})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->receipts[0].conflict_ids, (std::vector<int64_t>{-2, 5}));
    EXPECT_TRUE(read_push_result(R"({"protocol":2,"receipts":[["d:tasks:4",)" + kRecord + R"(,[]]]})"));
    EXPECT_TRUE(read_push_result(R"([2,[]])"));
    for (const std::string& bad : std::vector<std::string>{
             R"({"protocol":2,"receipts":[["d:tasks:4",)" + kRecord + R"(]]})",
             R"({"protocol":2,"receipts":[{"mutation_id":"m","canonical":)" + kRecord + R"(}]})",
             R"({"protocol":2,"receipts":[{"mutation_id":"m","canonical":null,"conflict_ids":[]}]})",
         }) {
        auto r = read_push_result(bad);
        EXPECT_FALSE(r) << bad;
        if (!r) {
            EXPECT_NE(r.error().find("Receipt"), std::string::npos) << r.error();
        }
    }
    const std::string conflict =
        R"({"id":-1,"table_name":"tasks","device_id":"d","local_id":2,"fields":["$record"],"incoming":null,"current":{"a":1},"revision":4,"created_at":"t"})";
    auto list = read_conflicts("[" + conflict + "]");
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE((*list)[0].incoming.is_null());
    EXPECT_TRUE(read_conflicts("[]") && read_conflicts("[]")->empty());
    auto object = read_conflicts("{}");
    ASSERT_FALSE(object);
    EXPECT_NE(object.error().find("struct Conflict"), std::string::npos) << object.error();
    EXPECT_TRUE(read_conflicts(R"([[1,"t","d",2,[],null,null,4,"t"]])"));
    EXPECT_FALSE(read_conflicts(R"([[1,"t","d",2,[],null,null,4]])"));
}

TEST(SyncWire, WritersSortMembersAndWriteNulls) {
    storage::PushRecord p;
    p.record = {"tasks", "d1", -3, "2026-01-01T00:00:00Z", R"({"id":-3})", false};
    p.mutation_id = "d1:tasks:12";
    EXPECT_EQ(dump_json(write_push_record(p)),
              R"({"base_payload":null,"base_revision":0,"device_id":"d1","disposable":false,"local_id":-3,)"
              R"("mutation_id":"d1:tasks:12","payload":"{\"id\":-3}","table_name":"tasks","updated_at":"2026-01-01T00:00:00Z"})");
    EXPECT_EQ(dump_json(push_envelope({Json(1)})), R"({"protocol":2,"records":[1]})");
    EXPECT_EQ(dump_json(device_touch_body("d1")), R"({"completed":true,"device_id":"d1","platform":"Linux"})");
}

}  // namespace
}  // namespace orvane::app
