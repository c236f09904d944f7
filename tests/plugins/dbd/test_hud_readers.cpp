// Hook marks and survivor portraits drawn at the interface's reference positions read back as
// they were drawn, at the reference height and scaled.
#include <gtest/gtest.h>

#include "plugins/dbd/dbd_pictures.h"
#include "plugins/dbd/hud_readers.h"

namespace quorrel {
namespace {

using namespace dbd_test;

// Reference coordinates are 1080-high and scale with the picture's height. At 1440, 180 and 426
// become 240 and 568; at 720, 261 and 690 become 174 and 460. At 1080, 544.3 reads as 544 and
// 544.6 as 545, and points outside are clamped into the picture. The square 400 x 400 case shows
// that x too scales by the height: 1100 passes the right edge and clamps to 399.
TEST(ReferencePixels, ScaleWithTheHeightAndStayInside) {
    struct Case {
        int width, height;
        double x, y;
        int px, py;
    } cases[] = {
        {1920, 1080, 129, 456, 129, 456}, {1920, 1080, 129, 544.3, 129, 544}, {1920, 1080, 129, 544.6, 129, 545},
        {2560, 1440, 180, 426, 240, 568}, {1280, 720, 261, 690, 174, 460},    {1920, 1080, -5, 5000, 0, 1079},
        {400, 400, 1100, 10, 399, 3},
    };
    for (const auto& c : cases) {
        const PixelPoint p = dbd_reference_pixel(c.width, c.height, c.x, c.y);
        EXPECT_EQ(p.x, c.px) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.py) << c.x << "," << c.y;
    }
}

// A strip 3 columns wide and 2 rows tall gives 6 entries, row by row, so pixel (181, 427) is entry
// 1 x 3 + 1 = 4. The ground (10, 20, 30) has min 10 and spread 30 - 10 = 20; (200, 100, 50) has
// min 50 and spread 150.
TEST(ReferencePixels, StripsGiveMinAndSpreadRowByRow) {
    WindowPicture picture = plain_picture(1920, 1080, {10, 20, 30});
    set_pixel(picture, 181, 427, {200, 100, 50});
    const auto strip = dbd_sample_reference_strip(picture, 180, 426, 3, 2);
    ASSERT_EQ(strip.size(), 6u);
    EXPECT_EQ(strip[0].min, 10);
    EXPECT_EQ(strip[0].spread, 20);
    EXPECT_EQ(strip[4].min, 50);
    EXPECT_EQ(strip[4].spread, 150);
}

// For each role, marks are drawn at three heights and must read back as drawn. Reading with the
// other role must find nothing.
TEST(HookMarks, DrawnMarksReadBackOnBothInterfaces) {
    struct Case {
        const char* name;
        int width, height;
        DbdRole role;
        HookCounts drawn;
    } cases[] = {
        {"killer", 1920, 1080, DbdRole::Killer, {1, 0, 2, 0}},
        {"survivor", 1920, 1080, DbdRole::Survivor, {0, 2, 1, 1}},
        {"killer at 1440", 2560, 1440, DbdRole::Killer, {2, 2, 1, 0}},
        {"survivor at 720", 1280, 720, DbdRole::Survivor, {1, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPicture picture = plain_picture(c.width, c.height, {25, 25, 25});
        draw_hook_marks(picture, c.role, c.drawn);
        EXPECT_EQ(dbd_read_hook_marks(picture, c.role), c.drawn);
        // The other interface looks elsewhere.
        EXPECT_EQ(dbd_read_hook_marks(picture, c.role == DbdRole::Killer ? DbdRole::Survivor : DbdRole::Killer),
                  (HookCounts{0, 0, 0, 0}));
    }
}

// Only the white cases have red 235, so they are drawn as real marks for survivor 1. The coloured
// and dim cases fill the same columns from reference row 520 with their colour. The cases bound
// what counts: first columns from 184 to 204, widths up to 7, heights down to 10 rows, and
// near-white brightness.
TEST(HookMarks, OnlyNarrowTallBrightMarksInTheirColumnsCount) {
    struct Case {
        const char* name;
        int x, width, rows;
        Bgr colour;
        int expected;
    } cases[] = {
        {"first column 184", 184, 3, 16, kWhite, 1}, {"first column 204", 204, 3, 16, kWhite, 1},
        {"first column 183", 181, 3, 16, kWhite, 0}, {"first column 205", 205, 3, 16, kWhite, 0},
        {"7 columns wide", 190, 7, 16, kWhite, 1},   {"8 columns wide", 190, 8, 16, kWhite, 0},
        {"10 rows tall", 190, 3, 10, kWhite, 1},     {"9 rows tall", 190, 3, 9, kWhite, 0},
        {"coloured", 190, 3, 16, {40, 120, 230}, 0}, {"too dim", 190, 3, 16, {55, 55, 55}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPicture picture = plain_picture(1920, 1080, {25, 25, 25});
        if (c.colour.red == kWhite.red) {
            draw_hook_mark(picture, 1, c.x, c.width, c.rows);
        } else {
            const int top = 514 + 6;
            fill_reference(picture, c.x, top, c.x + c.width - 1, top + c.rows - 1, c.colour);
        }
        EXPECT_EQ(dbd_read_hook_marks(picture, DbdRole::Killer)[1], c.expected);
    }
    // Three marks still read as two.
    WindowPicture picture = plain_picture(1920, 1080, {25, 25, 25});
    // Three valid marks for survivor 0 read as 2, so the count read does not go above two here.
    for (int x : {186, 193, 200}) draw_hook_mark(picture, 0, x);
    EXPECT_EQ(dbd_read_hook_marks(picture, DbdRole::Killer)[0], 2);
}

TEST(SurvivorStates, PortraitsReadAsDrawn) {
    using S = SurvivorState;
    struct Case {
        const char* name;
        int width, height;
        SurvivorStates drawn;
    } cases[] = {
        {"each state", 1920, 1080, {S::Hurt, S::Down, S::Hooked, S::Dead}},
        {"healthy and dead", 1920, 1080, {S::Healthy, S::Dead, S::Healthy, S::Hurt}},
        {"at 1440", 2560, 1440, {S::Dead, S::Hooked, S::Down, S::Healthy}},
        {"at 720", 1280, 720, {S::Down, S::Healthy, S::Hurt, S::Hooked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPicture picture = plain_picture(c.width, c.height, {25, 25, 25});
        for (int i = 0; i < 4; ++i) draw_survivor_state(picture, i, c.drawn[std::size_t(i)]);
        // Every survivor's state is read from the portrait drawn for them, at 1080, 1440 and 720.
        EXPECT_EQ(dbd_read_survivor_states(picture), c.drawn);
    }
}

TEST(SurvivorStates, ThresholdsOfTheClasses) {
    using S = SurvivorState;
    // Fewer than 4 % white points and a little red: hurt; a tall white figure that reaches beyond
    // 37 rows without being 15 % of the disc is no corpse.
    WindowPicture picture = plain_picture(1920, 1080, {25, 25, 25});
    fill_reference(picture, 129 - 2, 456 - 2, 129 + 2, 456 + 2, kRed);          // 25 of 1,793 points: 1.4 %
    fill_reference(picture, 129 - 3, 544.3 - 3, 129 + 3, 544.3 + 3, kRed);      // 49: 2.7 %
    fill_reference(picture, 129 - 2, 632.6 - 21, 129 + 2, 632.6 + 21, kWhite);  // 5 x 43 white, upright
    const SurvivorStates states = dbd_read_survivor_states(picture);
    // The portraits are centred at reference x 129 and y 456, 544.3 and 632.6 for survivors 1 to
    // 3, so survivor 4's portrait is left untouched and reads healthy.
    EXPECT_EQ(states[0], S::Healthy);
    EXPECT_EQ(states[1], S::Hurt);
    EXPECT_EQ(states[2], S::Hooked);
    EXPECT_EQ(states[3], S::Healthy);
}

}  // namespace
}  // namespace quorrel
