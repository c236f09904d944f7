/*
 * Checks that unix_ms_from_reading turns a seconds-and-nanoseconds reading into whole Unix
 * milliseconds, and that hex_lower writes two lower-case digits per byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "util/clock.h"
#include "util/hex.h"

using namespace quorrel;

TEST(Clock, ReadingsAroundTheEpoch) {
    // Readings before the epoch clamp to 0, and nanoseconds are truncated, so 999999 ns is still 0
    // ms.
    EXPECT_EQ(unix_ms_from_reading(0, -100), 0u);  // one tick before 1970
    EXPECT_EQ(unix_ms_from_reading(-1, 999999900), 0u);
    EXPECT_EQ(unix_ms_from_reading(0, 0), 0u);
    EXPECT_EQ(unix_ms_from_reading(0, 1000000), 1u);
    EXPECT_EQ(unix_ms_from_reading(0, 999999), 0u);
    EXPECT_EQ(unix_ms_from_reading(1700000000, 123456789), 1700000000123u);
    EXPECT_GT(now_unix_ms(), 1700000000000u);
}

TEST(Hex, LowerCaseDigitsHighNibbleFirst) {
    std::vector<uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hex_lower(bytes), "000fa0ff");
    EXPECT_EQ(hex_lower(std::string_view{}), "");
}
