// Decoding per type word: what each accepts and refuses, the failure frame and its order.
#include <gtest/gtest.h>

#include "app/dispatch/args.hpp"

namespace orvane::app {
namespace {

const CommandSpec& command_entry(std::string_view name) {
    const CommandSpec* s = find_command(name);
    EXPECT_NE(s, nullptr) << name;
    return *s;
}

std::expected<Args, std::string> decode(std::string_view command, std::string_view json) {
    return decode_args(command_entry(command), Json::parse(json));
}

struct TypeCase {
    std::string_view type;
    std::string_view json;
    bool accepted;
};

TEST(DispatchArgTypes, EachWordAcceptsItsJson) {
    const TypeCase cases[] = {
        {"text", R"("")", true},        {"text", R"(" a ")", true},   {"text", "null", false},
        {"text", "5", false},           {"bool", "true", true},       {"bool", "0", false},
        {"bool", R"("true")", false},   {"i64", "5", true},           {"i64", "-5", true},
        {"i64", "5.0", false},          {"i64", "5e0", false},        {"i64", R"("5")", false},
        {"i64", "9223372036854775807", true},  {"i64", "9223372036854775808", false},
        {"i64", "-9223372036854775808", true}, {"i64", "null", false},
        {"u64", "0", true},             {"u64", "18446744073709551615", true}, {"u64", "18446744073709551616", false},
        {"u64", "-1", false},           {"u64", "1.5", false},
        {"u32", "4294967295", true},    {"u32", "4294967296", false}, {"u32", "-1", false},
        {"u32", "60.5", false},         {"i64?", "null", true},       {"i64?", "7", true},
        {"[i64]", "[]", true},          {"[i64]", "[1,2]", true},     {"[i64]", "[1,2.5]", false},
        {"[i64]", "{}", false},         {"[text]", R"(["a",1])", false},
        {"json", R"({"b":1,"a":2})", true},    {"json", "null", true},
        {"SegmentKind", R"("break_long")", true}, {"SegmentKind", R"("break")", false},
        {"SegmentKind?", "null", true}, {"Action", R"("preview_backup")", true}, {"Action", R"("Devices")", false},
        {"SearchScope", R"("notes")", true},      {"SearchScope", R"("")", false},
        {"SearchScope", R"({"tasks":null})", true}, {"SearchScope", R"({"tasks":1})", false},
        {"SearchScope", R"({"tasks":null,"notes":null})", false}, {"SearchScope", "5", false},
        {"DurationsInput", R"({"focus_secs":1500,"break_short_secs":300,"break_long_secs":900,"long_break_every":4})", true},
        {"DurationsInput", "[1500,300,900,4]", true}, {"DurationsInput", "[1500,300,900]", false},
        {"DurationsInput", R"({"focus_secs":1500})", false}, {"DurationsInput", R"("1500")", false},
        {"DurationsInput", "[1500,300,900,-4]", false},
        {"[Shot]", R"([{"data":"x"},["y"]])", true}, {"[Shot]", R"([{"data":5}])", false},
    };
    for (const TypeCase& c : cases) {
        const auto type = parse_type_word(c.type);
        ASSERT_TRUE(type) << c.type;
        const auto got = decode_value(*type, Json::parse(c.json));
        EXPECT_EQ(got.has_value(), c.accepted) << c.type << " " << c.json << " -> " << (got ? "" : got.error());
    }
}

TEST(DispatchArgTypes, RecordsAndJsonComeOutNormalized) {
    auto d = decode_value(*parse_type_word("DurationsInput"), Json::parse("[1500,300,900,4]"));
    ASSERT_TRUE(d);
    EXPECT_EQ(dump_json(*d), R"({"focus_secs":1500,"break_short_secs":300,"break_long_secs":900,"long_break_every":4})");
    auto j = decode_value(*parse_type_word("json"), Json::parse(R"({"b":1,"a":[2]})"));
    EXPECT_EQ(dump_json(*j), R"({"b":1,"a":[2]})");  // copied unchanged, key order kept
}

TEST(DispatchArgTypes, BadWordsDoNotParse) {
    for (std::string_view w : {"", "int", "[i64", "text??", "u64?=1", "u32=1", "u32?=x", "lower_record"})
        EXPECT_FALSE(parse_type_word(w)) << w;
}

TEST(DispatchDecodeArgs, FailureFrameNamesKeyAndCommand) {
    auto r = decode("tasks_create", "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid args `title` for command `tasks_create`: command tasks_create missing required key title");
    r = decode("tasks_set_priority", R"({"id":"5","priority":"high"})");
    EXPECT_EQ(r.error(),
              "invalid args `id` for command `tasks_set_priority`: invalid type: string, expected a 64-bit integer");
    r = decode("tasks_set_priority", R"({"id":5.0})");
    EXPECT_EQ(r.error(), "invalid args `id` for command `tasks_set_priority`: invalid type: floating-point number, "
                         "expected a 64-bit integer");
    r = decode_args(command_entry("tasks_set_priority"), Json::object(), true);
    EXPECT_EQ(r.error(), "invalid args `id` for command `tasks_set_priority`: command tasks_set_priority expected a "
                         "value for key id but the IPC call used a bytes payload");
}

TEST(DispatchDecodeArgs, StopsAtTheFirstFailingKeyInDeclarationOrder) {
    auto r = decode("settings_enforcement_set", R"({"graceSecs":-1,"unknownUrlPolicy":5})");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("invalid args `graceSecs`")) << r.error();
    r = decode("settings_enforcement_set", R"({"graceSecs":4294967296})");
    EXPECT_TRUE(r.error().starts_with("invalid args `graceSecs`")) << r.error();
    r = decode("settings_enforcement_set", R"({"graceSecs":3,"unknownUrlPolicy":"block"})");
    EXPECT_TRUE(r.error().starts_with("invalid args `autostart`")) << r.error();
    r = decode("session_journal_save", R"({"id":1})");
    EXPECT_TRUE(r.error().starts_with("invalid args `body`")) << r.error();
}

TEST(DispatchDecodeArgs, OptionalKeysAbsentOrNullAndDefaults) {
    for (std::string_view json : {R"({"id":1,"body":""})", R"({"id":1,"taskId":null,"body":""})"}) {
        auto r = decode("session_journal_save", json);
        ASSERT_TRUE(r) << r.error();
        EXPECT_FALSE(r->opt_i64("taskId"));
    }
    auto t = decode("tasks_create", R"({"title":"x","extra":[1],"task_id":3})");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text("title"), "x");
    EXPECT_FALSE(t->opt_i64("listId"));
    auto spend = decode("overlay_spend_token", "{}");
    EXPECT_EQ(spend->u32("count"), 1u);
    spend = decode("overlay_spend_token", R"({"count":null})");
    EXPECT_EQ(spend->u32("count"), 1u);
    spend = decode("overlay_spend_token", R"({"count":0})");
    EXPECT_EQ(spend->u32("count"), 0u);
    auto login = decode("auth_login", R"({"email":"a","password":"p"})");
    EXPECT_FALSE(login->flag("importGuest"));
    // An argument object that is not an object has no keys.
    auto arr = decode_args(command_entry("timer_start"), Json::parse("[1]"));
    ASSERT_TRUE(arr);
    EXPECT_FALSE(arr->opt_i64("taskId"));
    EXPECT_FALSE(decode_args(command_entry("tasks_create"), Json::parse(R"("title")")));
}

TEST(DispatchDecodeArgs, NoValueEverAppearsInAFailure) {
    // Secrets sent with the wrong type, or next to a bad key, never reach the text.
    const std::string secret = "hunter2-secret";
    for (std::string json : {R"({"email":"a","password":["hunter2-secret"]})",
                             R"({"email":"a","password":"hunter2-secret","importGuest":"hunter2-secret"})",
                             R"({"email":{"x":"hunter2-secret"}})"}) {
        auto r = decode("auth_login", json);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().find(secret), std::string::npos) << r.error();
    }
    auto e = decode("account_action", R"({"action":"hunter2-secret"})");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().find(secret), std::string::npos) << e.error();
    EXPECT_NE(e.error().find("`devices`"), std::string::npos);
}

TEST(DispatchDecodeArgs, UnknownRecordMembersAreNamedOnlyWhenTheyReadAsFieldNames) {
    const ArgType t = *parse_type_word("DurationsInput");
    struct Case {
        std::string_view json;
        std::string_view message;
    };
    for (const Case& c : {Case{R"({"focus_secs":1500,"colour":1})", "unknown field `colour` of record DurationsInput"},
                          Case{R"({"my password is hunter2":1})", "unknown field of record DurationsInput"},
                          Case{"{\"bread_l\u007fng_secs\":900}", "unknown field of record DurationsInput"}}) {
        auto v = decode_value(t, Json::parse(c.json));
        ASSERT_FALSE(v) << c.json;
        EXPECT_EQ(v.error(), c.message);
    }
}

}  // namespace
}  // namespace orvane::app
