/*
 * Checks the helpers that turn Json values into numbers and text. json_number_from_f64 chooses
 * between an integer and a float, json_to_text and json_display_text render values as plain text,
 * json_non_negative_whole takes only unsigned whole numbers, and json_str_chars cuts a string to a
 * count of characters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "util/json_values.h"

using namespace quorrel;

TEST(JsonValues, NumberFromF64) {
    struct Case {
        double x;
        const char* text;  // compact JSON text of the result
        bool integer;
    } cases[] = {
        {3.0, "3", true},
        {-2.0, "-2", true},
        {0.0, "0", true},
        {2.5, "2.5", false},
        {-0.5, "-0.5", false},
        {8999999999999999.0, "8999999999999999", true},
        {-8999999999999999.0, "-8999999999999999", true},
        {9e15, "9e+15", false},
        {-9e15, "-9e+15", false},
        {1e300, "1e+300", false},
    };
    // 8999999999999999.0 becomes an integer while 9e15 stays a float and dumps as 9e+15. Fractions
    // always stay floats.
    for (const auto& c : cases) {
        Json v = json_number_from_f64(c.x);
        EXPECT_EQ(json_dump(v), c.text) << c.x;
        EXPECT_EQ(v.is_number_integer(), c.integer) << c.x;
    }
    // -0.0 is a whole value: it becomes the integer 0, without a sign.
    Json z = json_number_from_f64(-0.0);
    EXPECT_TRUE(z.is_number_integer());
    EXPECT_EQ(json_dump(z), "0");
    EXPECT_TRUE(json_number_from_f64(-5.0).is_number_integer());
    EXPECT_EQ(json_number_from_f64(-5.0).get<int64_t>(), -5);
    // NaN and both infinities have no JSON number form and become null.
    EXPECT_TRUE(json_number_from_f64(std::nan("")).is_null());
    EXPECT_TRUE(json_number_from_f64(std::numeric_limits<double>::infinity()).is_null());
    EXPECT_TRUE(json_number_from_f64(-std::numeric_limits<double>::infinity()).is_null());
}

TEST(JsonValues, ToText) {
    // Strings come back without quotes, null becomes empty text, and every other value is dumped
    // as compact JSON.
    EXPECT_EQ(json_to_text(nullptr), "");
    EXPECT_EQ(json_to_text("a \"quoted\" word"), "a \"quoted\" word");
    EXPECT_EQ(json_to_text(""), "");
    EXPECT_EQ(json_to_text(true), "true");
    EXPECT_EQ(json_to_text(false), "false");
    EXPECT_EQ(json_to_text(7), "7");
    EXPECT_EQ(json_to_text(2.5), "2.5");
    EXPECT_EQ(json_to_text(Json::parse(R"({"b":[1,"x"],"a":null})")), R"({"b":[1,"x"],"a":null})");
    // A string that is not valid UTF-8 inside an array must not throw.
    Json bad = Json::array({std::string("\xFF")});
    EXPECT_EQ(json_to_text(bad), "[\"\xEF\xBF\xBD\"]");
}

TEST(JsonValues, NonNegativeWhole) {
    struct Case {
        const char* text;  // as a settings file or a website list writes it
        std::optional<uint64_t> expected;
    } cases[] = {
        {"0", 0},
        {"300", 300},
        {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
        {"-3", std::nullopt},
        {"2.5", std::nullopt},
        {"12.0", std::nullopt},
        {"1e3", std::nullopt},
        {"\"300\"", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[1]", std::nullopt},
    };
    // Only whole values read as integers pass: negatives, fractions, "12.0", exponent forms,
    // quoted numbers and other kinds all give nullopt.
    for (const auto& c : cases) EXPECT_EQ(json_non_negative_whole(Json::parse(c.text)), c.expected) << c.text;
    // Values built in code are signed integers.
    EXPECT_EQ(json_non_negative_whole(Json(30)), 30u);
    EXPECT_EQ(json_non_negative_whole(Json(-1)), std::nullopt);
}

TEST(JsonValues, StrChars) {
    Json s = "\xC3\xA9t\xC3\xA9 ensoleill\xC3\xA9";  // "été ensoleillé", 14 characters
    // The count is in characters, not bytes: 3 characters of "été" are 5 bytes. Values that are
    // not strings give empty text.
    EXPECT_EQ(json_str_chars(s, 3), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(json_str_chars(s, 100), s.get<std::string>());
    EXPECT_EQ(json_str_chars(s, 0), "");
    EXPECT_EQ(json_str_chars(Json("0123456789"), 3), "012");
    EXPECT_EQ(json_str_chars(42, 3), "");
    EXPECT_EQ(json_str_chars(nullptr, 3), "");
    EXPECT_EQ(json_str_chars(Json::array({"abc"}), 3), "");
}

TEST(JsonValues, DisplayText) {
    struct Case {
        Json value;
        std::optional<std::string> expected;
    } cases[] = {
        {true, "true"},
        {false, "false"},
        {42.0, "42"},
        {-42.0, "-42"},
        {-0.0, "0"},
        {7, "7"},
        {2.5, "2.5"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1e+15"},
        {uint64_t{10000000000000000}, "10000000000000000"},
        {"", ""},
        {"text", "text"},
        {nullptr, std::nullopt},
        {Json::array({1}), std::nullopt},
        {Json::object(), std::nullopt},
    };
    // 999999999999999.0 prints as an integer while 1e15 prints as 1e+15, and unsigned integers
    // print in full. Null, arrays and objects have no display text.
    for (const auto& c : cases) EXPECT_EQ(json_display_text(c.value), c.expected) << json_dump(c.value);
}
