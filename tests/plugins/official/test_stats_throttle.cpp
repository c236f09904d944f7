// The statistics throttle of the fast game feeds, on explicit clock readings.
#include <gtest/gtest.h>

#include "plugins/official/stats_throttle.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;

std::string stats_of(const Bus& bus) {
    for (const auto& [source, stats] : bus_snapshot(bus).stats)
        if (source == "game") return json_dump(stats);
    return "";
}

TEST(StatsThrottle, FirstGoesOutAtOnceThenTheNewestOncePerInterval) {
    Bus bus;
    const auto t0 = StatsThrottle::Clock::now();
    StatsThrottle throttle(250ms, t0);
    EXPECT_FALSE(throttle.flush(bus, "game", t0));  // nothing waiting
    throttle.offer(Json{{"n", 1}});
    EXPECT_TRUE(throttle.flush(bus, "game", t0));
    EXPECT_EQ(stats_of(bus), R"({"n":1})");
    // Thirty offers within 100 ms: none goes out before the interval, then only the newest.
    for (int n = 2; n <= 31; ++n) {
        throttle.offer(Json{{"n", n}});
        EXPECT_FALSE(throttle.flush(bus, "game", t0 + std::chrono::milliseconds(n * 3)));
    }
    EXPECT_EQ(stats_of(bus), R"({"n":1})");
    EXPECT_FALSE(throttle.flush(bus, "game", t0 + 249ms));
    EXPECT_TRUE(throttle.flush(bus, "game", t0 + 250ms));
    EXPECT_EQ(stats_of(bus), R"({"n":31})");
    EXPECT_FALSE(throttle.has_pending());
    // A dropped object never reaches the bus.
    throttle.offer(Json{{"n", 32}});
    throttle.drop();
    EXPECT_FALSE(throttle.flush(bus, "game", t0 + 1s));
    EXPECT_EQ(stats_of(bus), R"({"n":31})");
}

}  // namespace
}  // namespace quorrel
