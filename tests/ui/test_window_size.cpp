/*
 * Tests the window-size rules: the smallest window allowed for a display scale, capped by the
 * screen's work area, and where a window smaller than that minimum ends up once grown to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "ui/window_size.h"

using namespace quorrel;

namespace {

// Printers so that a failed EXPECT_EQ shows sizes as WxH and rectangles as WxH+X+Y.
std::ostream& operator<<(std::ostream& out, const UiWindowSize& s) { return out << s.width << "x" << s.height; }
std::ostream& operator<<(std::ostream& out, const UiScreenRect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

}  // namespace

TEST(UiWindowSize, TheSmallestWindowGrowsWithTheScaleUpToTheWorkArea) {
    struct Case {
        float scale;
        std::optional<UiScreenRect> work_area;
        UiWindowSize min;
    };
    const std::optional<UiScreenRect> none;
    // The scale counts only between 1 and 1.6, and NaN gives the unscaled size. At 1.25 the
    // minimum is 860 × 1.25 = 1075 by 560 × 1.25 = 700. A work area caps width and height
    // separately: 1280 × 1024 at 1.6 gives 1280 by 896.
    const Case cases[] = {
        // 860 x 560 at 1 and below; the scale times that above, up to the largest zoom of 1.6.
        {0.5f, none, {860, 560}},
        {0.9f, none, {860, 560}},
        {1.0f, none, {860, 560}},
        {1.25f, none, {1075, 700}},
        {1.5f, none, {1290, 840}},
        {1.6f, none, {1376, 896}},
        {2.0f, none, {1376, 896}},
        {std::numeric_limits<float>::quiet_NaN(), none, {860, 560}},
        // Never more than the work area of the window's screen, each way on its own.
        {1.6f, UiScreenRect{0, 0, 1920, 1040}, {1376, 896}},
        {1.6f, UiScreenRect{0, 0, 1280, 1024}, {1280, 896}},
        {1.6f, UiScreenRect{0, 28, 1366, 740}, {1366, 740}},
        {1.25f, UiScreenRect{1920, 0, 1024, 600}, {1024, 600}},
        {1.0f, UiScreenRect{0, 0, 800, 600}, {800, 560}},
        // A work area the system does not know caps nothing.
        {1.6f, UiScreenRect{0, 0, 0, 0}, {1376, 896}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale);
        EXPECT_EQ(ui_min_window_size(c.scale, c.work_area), c.min);
    }
}

TEST(UiWindowSize, AGrownWindowMovesBackOnlyAsFarAsItGrewPastTheWorkArea) {
    struct Case {
        const char* what;
        UiScreenRect window;
        std::optional<UiScreenRect> work_area;
        UiScreenRect grown;
    };
    // The minimum for a scale of 1.6, so each 1280 × 800 window grows by 96 px each way.
    const UiWindowSize min{1376, 896};
    const UiScreenRect screen{0, 0, 1920, 1080};
    // A window moves back by the smaller of its growth and how far it now passes the work area,
    // and never past the work area's left or top. At y 400 it ends 216 px past 1080 but grew only
    // 96, so y becomes 304. At x 40 in a 1300-wide area, moving back 96 would reach -56, so it
    // stops at 0.
    const Case cases[] = {
        {"room to grow", {100, 50, 1280, 800}, screen, {100, 50, 1376, 896}},
        {"pushed back from the right", {600, 150, 1280, 800}, screen, {544, 150, 1376, 896}},
        {"pushed back up", {100, 250, 1280, 800}, screen, {100, 184, 1376, 896}},
        {"already past the bottom: back by its growth", {100, 400, 1280, 800}, screen, {100, 304, 1376, 896}},
        {"not past the left edge", {40, 0, 1280, 800}, UiScreenRect{0, 0, 1300, 1080}, {0, 0, 1376, 896}},
        {"big enough already", {700, 300, 1500, 900}, screen, {700, 300, 1500, 900}},
        {"one way only", {900, 0, 1376, 700}, screen, {900, 0, 1376, 896}},
        {"on a second screen", {2500, 100, 1280, 800}, UiScreenRect{1920, 0, 1280, 1024}, {2404, 100, 1376, 896}},
        {"no work area known", {600, 400, 1280, 800}, std::nullopt, {600, 400, 1376, 896}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_window_grown_to(c.window, min, c.work_area), c.grown) << c.what;
}
