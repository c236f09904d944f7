// The chrome as the screenshot mode pictures it with the demonstration data at 1280 x 800: the top
// bar's bottom line, the window's outline, the title-bar group at the right and the feed card.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/temp_folder.h"
#include "ui/window/chrome_driver.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;


const Rgb kPanel{21, 14, 38}, kBg{11, 7, 22}, kRaised{31, 21, 56}, kBorder{58, 42, 99}, kMuted{185, 174, 219};

class WindowChromeShot : public XvfbSuite {
protected:
    // One picture for every test: the program pictures itself once.
    static void SetUpTestSuite() {
        XvfbSuite::SetUpTestSuite();
        peers::TempFolder home("home"), out("shot");
        peers::write_file(home / "config.json", R"({"obs": {"enabled": false}})");
        const auto path = out / "window.png";
        Exit exit = run_program(kProgram, {"--port", "0"},
                                program_env(s_xvfb->name(), home.path(),
                                            {{"QUORREL_DEMO", "1"},
                                             {"QUORREL_SHOT", path.string()},
                                             {"QUORREL_PAGE", std::nullopt}}),
                                120s);
        const std::string png = peers::read_whole_file(path);
        auto image = decode_png_rgba(reinterpret_cast<const unsigned char*>(png.data()), png.size());
        if (exit.code == 0 && image) s_image = new RgbaImage(std::move(*image));
        else s_error = exit.err;
    }
    static void TearDownTestSuite() {
        delete s_image;
        s_image = nullptr;
        XvfbSuite::TearDownTestSuite();
    }
    void SetUp() override {
        XvfbSuite::SetUp();
        ASSERT_NE(s_image, nullptr) << s_error;
        ASSERT_EQ(s_image->width, 1280);
        ASSERT_EQ(s_image->height, 800);
    }

    static Rgb at(int x, int y) { return pixel_at(*s_image, x, y); }

    // The items of the title-bar group left of the window buttons, right to left: the columns of row
    // 40 that are not background, split where background shows between them.
    static std::vector<std::pair<int, int>> items_left_of(int right) {
        std::vector<std::pair<int, int>> items;
        int end = -1;
        for (int x = right; x >= 560; --x) {
            const bool bg = at(x, 40) == kBg;
            if (!bg && end < 0) end = x;
            if (bg && end >= 0) {
                items.push_back({x + 1, end});
                end = -1;
            }
        }
        return items;
    }

    static inline RgbaImage* s_image = nullptr;
    static inline std::string s_error;
};

}  // namespace

TEST_F(WindowChromeShot, TheTopBarEndsInALineAndTheWindowInAnOutline) {
    for (int x : {249, 700, 1270}) {
        EXPECT_EQ(at(x, 79), kBorder) << x;
        EXPECT_EQ(at(x, 78), kBg) << x;
        EXPECT_EQ(at(x, 81), kBg) << x;
    }
    EXPECT_EQ(at(100, 79), kPanel) << "the line belongs to the top bar, not the side bar";
    for (auto [x, y] : {std::pair{0, 400}, {1279, 400}, {640, 0}, {640, 799}, {100, 0}, {0, 20}})
        EXPECT_EQ(at(x, y), kBorder) << x << "," << y;
    EXPECT_EQ(at(1, 400), kPanel);
    EXPECT_EQ(at(1278, 400), kBg);
}

TEST_F(WindowChromeShot, TheWindowButtonsAreMutedIconsCentredAtTheRight) {
    for (int centre : {1166, 1208, 1250}) {
        int left = 1280, right = -1, top = 800, bottom = -1;
        Rgb brightest = kBg;
        for (int y = 24; y < 56; ++y)
            for (int x = centre - 20; x < centre + 20; ++x) {
                const Rgb c = at(x, y);
                if (c == kBg) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                if (c.r + c.g + c.b > brightest.r + brightest.g + brightest.b) brightest = c;
            }
        ASSERT_GE(right, left) << centre;
        EXPECT_NEAR((left + right) / 2.0, centre - 0.5, 1.0) << centre;
        EXPECT_NEAR((top + bottom) / 2.0, 39.5, 1.0) << centre;
        // A thin stroke never covers a whole pixel: its brightest pixel is the muted colour laid
        // over the background at some coverage.
        const double coverage = double(brightest.b - kBg.b) / (kMuted.b - kBg.b);
        EXPECT_GT(coverage, 0.3) << centre;
        EXPECT_NEAR(brightest.r, kBg.r + coverage * (kMuted.r - kBg.r), 4) << centre << " " << brightest;
        EXPECT_NEAR(brightest.g, kBg.g + coverage * (kMuted.g - kBg.g), 4) << centre << " " << brightest;
    }
}

TEST_F(WindowChromeShot, TheSkinMenuEndsTwelvePixelsLeftOfTheButtonsAndTheBadgesFollow) {
    // Minimize takes 1146..1185; the menu button's outline ends in column 1133.
    for (int x = 1134; x < 1146; ++x) EXPECT_EQ(at(x, 30), kBg) << x;
    EXPECT_EQ(at(1133, 40), kBorder);
    auto items = items_left_of(1145);
    ASSERT_EQ(items.size(), 3u) << "the skin menu, the OBS pill and one LIVE badge";
    EXPECT_EQ(items[0].second, 1133);
    EXPECT_EQ(items[0].first - items[1].second - 1, 10) << "10 px between the items";
    EXPECT_EQ(items[1].first - items[2].second - 1, 10);
    const char* texts[] = {"Skin: Neon", "OBS off"};
    for (size_t i = 0; i < 2; ++i) {
        // Read inside the outline: its crisp curve beside small text throws the recogniser off.
        const std::string text = ChromeDriver::text_in(
            *s_image, Box{items[i].first + 2, 28, items[i].second - items[i].first - 3, 24});
        EXPECT_NE(text.find(texts[i]), std::string::npos) << texts[i] << ": " << text;
    }
    // The badge: the error colour at 80 to 100 % opacity over the background (it pulses), with
    // white icon and text on it.
    const Rgb fill = at(items[2].first + 6, 40);
    const double factor = (fill.r - kBg.r) / double(255 - kBg.r);
    EXPECT_GE(factor, 0.79) << fill;
    EXPECT_NEAR(fill.g, 90 * factor + kBg.g * (1 - factor), 2) << fill;
    EXPECT_NEAR(fill.b, 90 * factor + kBg.b * (1 - factor), 2) << fill;
    bool white = false;
    for (int y = 28; y < 52; ++y)
        for (int x = items[2].first; x <= items[2].second; ++x) {
            const Rgb c = at(x, y);
            white = white || (c.r > 240 && c.g > 240 && c.b > 240);
        }
    EXPECT_TRUE(white);
}

TEST_F(WindowChromeShot, TheFeedCardSitsAtTheBottomOfTheSideBar) {
    // The side bar's inner margin is 20 at the bottom: the card's outline ends in row 779.
    EXPECT_EQ(at(100, 779), kBorder);
    EXPECT_EQ(at(100, 770), kRaised);
    EXPECT_EQ(at(100, 785), kPanel);
    const std::string text = ChromeDriver::text_in(*s_image, Box{26, 740, 200, 36});
    EXPECT_NE(text.find("Overlay feed"), std::string::npos) << text;
    const std::string address = ChromeDriver::without_spaces(text);
    EXPECT_NE(address.find("127."), std::string::npos) << text;
    EXPECT_EQ(address.find("http"), std::string::npos) << text;
}
