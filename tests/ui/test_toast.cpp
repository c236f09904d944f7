/*
 * Tests the notice toast: how long a drained notice stays shown, which notice wins when several
 * are queued, how it eases in, and how its age is computed.
 */
#include <gtest/gtest.h>

#include "ui/toast.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {
// A fixed steady_clock point, so every time in these tests is an exact offset from it.
const auto T = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
}

TEST(UiToast, LivesEightWholeSecondsFromTheFrameThatTookIt) {
    auto [tx, rx] = make_channel<std::string>();
    std::optional<UiToast> toast;
    tx.send("Cs2: turned on");
    ui_drain_notices(rx, toast, T);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->text, "Cs2: turned on");
    // Expiry counts from the time passed to the drain that took the notice, not from the send.
    ui_drain_notices(rx, toast, T + 7990ms);
    EXPECT_TRUE(toast) << "still shown at 7.99 s";
    ui_drain_notices(rx, toast, T + 8s);
    EXPECT_FALSE(toast) << "gone at 8 s";
}

TEST(UiToast, TheLastNoticeOfABurstWinsAndRestartsTheClock) {
    auto [tx, rx] = make_channel<std::string>();
    std::optional<UiToast> toast;
    ui_set_toast(toast, "Feed link copied", T);
    tx.send("one");
    tx.send("two");
    tx.send("three");
    ui_drain_notices(rx, toast, T + 7s);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->text, "three");
    // "three" was drained at T + 7 s, so it lasts until T + 15 s.
    ui_drain_notices(rx, toast, T + 14s);
    EXPECT_TRUE(toast) << "a full 8 s from the frame that took it";
    ui_drain_notices(rx, toast, T + 15s);
    EXPECT_FALSE(toast);
}

TEST(UiToast, SlidesAndFadesInOverTheFirstSixthOfASecond) {
    struct Case {
        float age, top, opacity;
    };
    // Linear over 1/6 s: halfway, at 1/12 s, the toast is 5 px above its resting top of 72 and
    // half opaque.
    const Case cases[] = {{0.0f, 62.0f, 0.0f}, {1.0f / 12, 67.0f, 0.5f}, {1.0f / 6, 72.0f, 1.0f}, {7.99f, 72.0f, 1.0f}};
    for (const auto& c : cases) {
        UiToastPlacement p = ui_toast_placement(c.age);
        EXPECT_NEAR(p.top, c.top, 1e-4) << c.age;
        EXPECT_NEAR(p.opacity, c.opacity, 1e-4) << c.age;
    }
}

TEST(UiToast, AgeIsWholeSecondsPlusNanoseconds) {
    UiToast toast{"x", T};
    EXPECT_NEAR(ui_toast_age(toast, T + 2500ms), 2.5f, 1e-6);
    EXPECT_NEAR(ui_toast_age(toast, T + std::chrono::nanoseconds(83333333)), 1.0f / 12, 1e-6);
}
