// The one reader of outside JSON: nesting is refused past 128 levels while reading, and failures
// come back as values with a readable reason.
#include <gtest/gtest.h>

#include <string>

#include "util/json.h"

using namespace quorrel;

namespace {

// Writes depth opening brackets, the inner text, then depth closing brackets, so depth 128 makes
// 128 array levels.
std::string nested_arrays(size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Each level is an object with key "a", and the innermost value is 0.
std::string nested_objects(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "0";
    text += std::string(depth, '}');
    return text;
}

}  // namespace

TEST(JsonParse, NestingUpToTheLimitIsReadAndOneMoreIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // An outer object counts as a level, so an object holding 127 arrays is at the limit and one
    // holding 128 is refused. Siblings add no depth; only the chain down to the deepest value
    // counts.
    const Case cases[] = {
        {"arrays, 128", nested_arrays(128), true},
        {"arrays, 129", nested_arrays(129), false},
        {"objects, 128", nested_objects(128), true},
        {"objects, 129", nested_objects(129), false},
        {"object holding 127 arrays", "{\"x\":" + nested_arrays(127) + "}", true},
        {"object holding 128 arrays", "{\"x\":" + nested_arrays(128) + "}", false},
        {"deep value after shallow siblings", "[1,[2],{\"k\":" + nested_arrays(128, "3") + "}]", false},
        {"siblings at the limit add no depth", "[" + nested_arrays(127) + "," + nested_objects(127) + "]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = json_parse_with_error(c.text);
        EXPECT_EQ(parsed.ok(), c.accepted);
        EXPECT_EQ(json_parse(c.text).has_value(), c.accepted);
        // Every refused case here must fail for depth, not for syntax.
        if (!parsed) {
            EXPECT_EQ(parsed.error(), "nesting deeper than 128 levels");
        }
    }
    // The value read at the limit is whole.
    auto deepest = json_parse(nested_arrays(128, "7"));
    ASSERT_TRUE(deepest);
    const Json* v = &*deepest;
    // Follows the first element down all 128 levels to check that the innermost 7 survived.
    for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(v->is_array());
        v = &(*v)[0];
    }
    EXPECT_EQ(*v, 7);
}

// The body that brought the program down: 100,000 levels in a 200 KB object, then another key.
TEST(JsonParse, AHundredThousandLevelsAreRefusedWithoutBuildingThem) {
    // Roughly 100,000 levels must be refused with the same depth reason, not a syntax or resource
    // failure.
    const std::string body = "{\"x\":" + nested_arrays(100000) + ",\"y\":0}";
    auto parsed = json_parse_with_error(body);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "nesting deeper than 128 levels");
}

TEST(JsonParse, SyntaxErrorsNameThePlaceWithoutTheExceptionPrefix) {
    // The inputs are empty text, a cut-off object, trailing text, a trailing comma, a missing
    // colon, and an invalid UTF-8 byte inside a string.
    const char* broken[] = {"", "{\"version\": ", "{\"a\":1} x", "[1,]", "{\"a\" 1}", "\"\xff\""};
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        auto parsed = json_parse_with_error(text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
        EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
        EXPECT_FALSE(json_parse(text));
    }
}

TEST(JsonParse, ANulByteIsRefusedWhereverItIs) {
    using namespace std::string_literals;
    const std::string texts[] = {"5\0x"s, "{\"a\":1}\0"s, "\0"s, "[\"a\0\"]"s, " \t\r\n5\0\0\0nto\""s};
    for (const std::string& text : texts) {
        auto parsed = json_parse_with_error(text);
        ASSERT_FALSE(parsed) << json_dump(Json(text));
        EXPECT_NE(parsed.error().find("parse error at byte"), std::string::npos) << parsed.error();
        EXPECT_FALSE(json_parse(text));
    }
    EXPECT_EQ(json_dump(*json_parse(R"(["a\u0000"])")), R"(["a\u0000"])");
}

TEST(JsonParse, ValuesKeepTheirKeyOrderAndKinds) {
    // Output keeps the input key order, z before a, and integers and floats keep their kinds.
    auto parsed = json_parse(R"({"z":1,"a":[true,null,-2,3.5,"t"],"m":{}})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(json_dump(*parsed), R"({"z":1,"a":[true,null,-2,3.5,"t"],"m":{}})");
    EXPECT_TRUE((*parsed)["a"][2].is_number_integer());
    EXPECT_TRUE((*parsed)["a"][3].is_number_float());
    EXPECT_EQ(json_parse("  42 "), Json(42));
}
