// The shared reader of requests from outside: what it refuses and with which text.
#include "platform/request_reader.hpp"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

std::string nested(size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(RequestReader, RefusesWhatNoPageSends) {
    const std::string not_object(kNotAnObject);
    const std::string too_deep(kTooDeep);
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {R"({"id":1,"cmd":"c"})", ""},
        {R"({"id":1,"cmd":"c","args":)" + nested(511) + "}", ""},
        {R"({"id":1,"cmd":"c","args":)" + nested(512) + "}", too_deep},
        {R"({"id":1,"cmd":"c","args":)" + nested(100000) + "}", too_deep},
        // Brackets inside strings, escaped quotes included, are no nesting.
        {R"({"id":1,"cmd":"c","args":")" + std::string(1000, '[') + R"(\"[[[\\"})", ""},
        {std::string("{\"id\":1,\"cmd\":\"c\"}\0garbage", 26), not_object},
        {std::string("{\"id\":1,\"cmd\":\"c\0\"}", 19), not_object},
        {"[1]", not_object},
        {"\"text\"", not_object},
        {"{} {}", not_object},
        {"", not_object},
    };
    for (const Case& c : cases) {
        auto r = read_request(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << c.text.substr(0, 80) << ": " << r.error();
        } else {
            ASSERT_FALSE(r.has_value()) << c.text.substr(0, 80);
            EXPECT_EQ(r.error(), c.error) << c.text.substr(0, 80);
        }
    }
}

TEST(RequestReader, DepthCountsObjectsAndArraysAlike) {
    EXPECT_FALSE(json_nests_deeper_than(nested(3), 3));
    EXPECT_TRUE(json_nests_deeper_than(nested(4), 3));
    EXPECT_TRUE(json_nests_deeper_than("{\"a\":{\"b\":[{}]}}", 3));
    EXPECT_FALSE(json_nests_deeper_than("[[]] [[]] [[]]", 2));
    // Stray closers never make room for more.
    EXPECT_TRUE(json_nests_deeper_than("]]]]" + nested(3), 2));
}

}  // namespace
}  // namespace orvane::platform
