// Start-up's reading of the command line, without starting the program.
#include <gtest/gtest.h>

#include "app/startup.h"

using namespace quorrel;

TEST(StartupArgs, PortValues) {
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
    };
    // Plus signs and leading zeros are accepted, and 0 and 65535 are in range. 65536, a minus
    // sign, a decimal point, a lone or doubled sign, a leading space, an empty text and a 20-digit
    // number all give no port.
    const Case cases[] = {
        {"8123", 8123}, {"+8123", 8123}, {"08123", 8123}, {"0", 0},        {"65535", 65535},
        {"65536", {}},  {"-1", {}},      {"80.5", {}},    {"abc", {}},     {"", {}},
        {"+", {}},      {"-", {}},       {"++1", {}},     {" 80", {}},     {"99999999999999999999", {}},
    };
    // Streaming c.text names the failing case.
    for (const auto& c : cases) EXPECT_EQ(parse_port_switch(c.text), c.port) << c.text;
}

TEST(StartupArgs, OnlyTheFirstOccurrenceCounts) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(switch_value(Args{"prog", "--port", "1", "--port", "2"}, "--port"), "1");
    // A switch given last, with nothing after it, has no value.
    EXPECT_EQ(switch_value(Args{"prog", "--port"}, "--port"), std::nullopt);
    // Switch names must match in case.
    EXPECT_EQ(switch_value(Args{"prog", "--PORT", "1"}, "--port"), std::nullopt);
    // The "--port=1" form is not read as the switch.
    EXPECT_EQ(switch_value(Args{"prog", "--port=1"}, "--port"), std::nullopt);
    EXPECT_TRUE(has_switch(Args{"prog", "x", "--update"}, "--update"));
    EXPECT_FALSE(has_switch(Args{"prog", "--Update"}, "--update"));
}
