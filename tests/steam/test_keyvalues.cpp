// Valve's KeyValues text read one line at a time.
#include <gtest/gtest.h>

#include "steam/keyvalues.h"

namespace quorrel {
namespace {

TEST(VdfLineValue, Table) {
    struct Case {
        std::string line;
        std::string key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"", "path", "C:\\Program Files (x86)\\Steam"},
        {"\t\t\"path\"\t\t\"C:\\\\Steam\"", "PATH", "C:\\Steam"},
        {"\t\"AppID\"\t\"730\"", "appid", "730"},
        {"\t\"appidx\"\t\"730\"", "appid", std::nullopt},
        {"\t\"appid\"", "appid", std::nullopt},        // a block header has no value
        {"\"appid\" \"", "appid", ""},                  // three quotes give four pieces
        {"\"name\"\t\"\"", "name", ""},
        {"\"name\"\t\"a\\\"b\"", "name", "a\\"},        // cut at the escaped quote
        {"\"p\"\t\"a\\\\\\\\b\"", "p", "a\\\\b"},       // four backslashes become two
        {"no quotes here", "path", std::nullopt},
        {"", "path", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vdf_line_value(c.line, c.key), c.value) << c.line;
}

TEST(VdfFindValue, FirstMatchingLineWinsEvenWhenEmpty) {
    std::string text = "\"AppState\"\r\n{\r\n\t\"appid\"\t\t\"730\"\r\n\t\"name\"\t\t\"\"\r\n\t\"name\"\t\t\"Later\"\r\n}\r\n";
    EXPECT_EQ(vdf_find_value(text, "APPID"), "730");
    EXPECT_EQ(vdf_find_value(text, "name"), std::nullopt);
    EXPECT_EQ(vdf_find_value(text, "AppState"), std::nullopt);
    EXPECT_EQ(vdf_find_value(text, "installdir"), std::nullopt);
    EXPECT_EQ(split_to_owned_parts(text, "name"), (std::vector<std::string>{"", "Later"}));
    EXPECT_TRUE(split_to_owned_parts("", "name").empty());
}

}  // namespace
}  // namespace quorrel
