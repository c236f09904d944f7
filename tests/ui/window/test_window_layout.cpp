// The window's layout at every UI scale, measured in pictures of the real program on a private
// Xvfb display: cards stay whole inside the page, the top bar's game name ends before its pills,
// interactive widgets are one interact height high, spaces are exactly as wide as asked, a long
// toast wraps inside itself, and the pointer is a hand over what can be clicked. The window is no
// smaller than its scale needs, where every page shows whole; on a screen too low for the side bar
// it scrolls; and the UI scale slider stays under the pointer that lets it go. Pictures come from
// the screenshot mode, or, where the test clicks, drags or resizes, from ImageMagick's import; the
// pointer's shape is read from the X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "peers/fake_site.h"
#include "peers/http_client.h"
#include "ui/theme.h"
#include "ui/window/pointer_cursor.h"
#include "ui/window/window_driver.h"
#include "util/json.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace quorrel::peers;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;

Rgb rgb(Rgba c) { return Rgb{c.r, c.g, c.b}; }

const SkinPalette kNeon = ui_palette_for_skin("Neon");
const Rgb kBg = rgb(kNeon.bg), kPanel = rgb(kNeon.panel), kText = rgb(kNeon.text), kMuted = rgb(kNeon.muted),
          kError = rgb(kNeon.error), kRaised = rgb(kNeon.raised), kAccentTint = rgb(kNeon.accent_tint);
// The skin menu's selected row: the accent at 15 % over the panel.
const Rgb kSelectedRow{56, 19, 53};

// A rectangle of pixels, [x0, x1) x [y0, y1).
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "[" << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1 << ")";
}

// The bounding boxes of the 4-connected regions of pixels inside `area` for which `member` holds,
// keeping those at least `min_width` x `min_height`.
std::vector<Box> regions(const RgbaImage& image, const Box& area, const std::function<bool(Rgb)>& member,
                         int min_width, int min_height) {
    const int w = area.width(), h = area.height();
    std::vector<char> seen(static_cast<size_t>(w) * h, 0);
    std::vector<Box> found;
    std::vector<std::pair<int, int>> stack;
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) {
            char& mark = seen[static_cast<size_t>(y - area.y0) * w + (x - area.x0)];
            if (mark || !member(pixel_at(image, x, y))) continue;
            mark = 1;
            Box box{x, y, x + 1, y + 1};
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                box.x0 = std::min(box.x0, px), box.x1 = std::max(box.x1, px + 1);
                box.y0 = std::min(box.y0, py), box.y1 = std::max(box.y1, py + 1);
                const std::pair<int, int> next[] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
                for (auto [nx, ny] : next) {
                    if (nx < area.x0 || ny < area.y0 || nx >= area.x1 || ny >= area.y1) continue;
                    char& m = seen[static_cast<size_t>(ny - area.y0) * w + (nx - area.x0)];
                    if (m || !member(pixel_at(image, nx, ny))) continue;
                    m = 1;
                    stack.emplace_back(nx, ny);
                }
            }
            if (box.width() >= min_width && box.height() >= min_height) found.push_back(box);
        }
    }
    return found;
}

// The runs of rows [start, end) in column x, from y0 to y1, whose pixels satisfy `member`.
std::vector<std::pair<int, int>> column_runs(const RgbaImage& image, int x, int y0, int y1,
                                             const std::function<bool(Rgb)>& member) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int y = y0; y < y1; ++y) {
        const bool in = member(pixel_at(image, x, y));
        if (in && start < 0) start = y;
        if (!in && start >= 0) runs.emplace_back(start, y), start = -1;
    }
    if (start >= 0) runs.emplace_back(start, y1);
    return runs;
}

// Where the window's panels lie at a zoom, in pixels of a window of `width` x `height` (1280 x 800
// unless told). The toolkit puts panels and lines on whole pixels, so an edge may lie up to 2 px
// from the exact product.
struct Layout {
    float zoom;
    int width = 1280, height = 800;
    int side() const { return static_cast<int>(std::ceil(248 * zoom)); }
    int top() const { return static_cast<int>(std::ceil(80 * zoom)); }
    // The page's content: inside the central panel's margins of 28.
    Box page() const {
        const float margin = 28 * zoom;
        return Box{static_cast<int>(std::floor(248 * zoom + margin)), static_cast<int>(std::floor(80 * zoom + margin)),
                   static_cast<int>(std::ceil(width - margin)), static_cast<int>(std::ceil(height - margin))};
    }
    int px(float points) const { return static_cast<int>(std::lround(points * zoom)); }
    // The side bar's page row `row` (0 Now playing .. 5 Settings): rows of 48 under the header.
    std::pair<int, int> nav_row(int row) const { return {px(120), px(80 + row * 48 + 22)}; }
};

std::vector<Box> top_bar_items(const RgbaImage& image, const Layout& at);

class WindowLayout : public XvfbSuite {
protected:
    Env env(const Env& more) {
        Env base{{"QUORREL_SHOT", std::nullopt}, {"QUORREL_PAGE", std::nullopt}, {"QUORREL_DEMO", std::nullopt}};
        for (const auto& [name, value] : more) base.insert_or_assign(name, value);
        return program_env(s_xvfb->name(), m_home.path(), base);
    }

    void write_config(const Json& config) { write_file(m_home / "config.json", json_dump_pretty(config, 2)); }

    // The screenshot mode's picture of a page, in a window of `width` x `height`; the PNG stays at
    // m_out/window.png.
    RgbaImage shot(const Env& more, int width = 1280, int height = 800) {
        const auto path = m_out / "window.png";
        std::filesystem::remove(path);
        Env with = more;
        with["QUORREL_SHOT"] = path.string();
        // The pointer rests outside the window (below it on the 1280 x 1024 display), so that the
        // pictures show no hover and no scroll bar.
        m_driver.tool("/usr/bin/xdotool", {"mousemove", "1279", "1023"});
        Exit exit = run_program(kProgram, {"--port", "0"}, env(with), 120s);
        EXPECT_EQ(exit.code, 0) << exit.err;
        const std::string png = read_whole_file(path);
        auto image = decode_png_rgba(reinterpret_cast<const unsigned char*>(png.data()), png.size());
        EXPECT_TRUE(image.ok()) << exit.err;
        if (!image) return {};
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        return *image;
    }

    std::vector<OcrWord> words_of(const std::filesystem::path& path) { return m_driver.read_words_enlarged(path); }

    // The words in the part of `png` that `box` covers, placed in the whole picture. Large spaced
    // capitals (page titles at the largest scale) read better at their own size than enlarged.
    std::vector<OcrWord> words_in(const std::filesystem::path& png, const Box& box, bool enlarged = true) {
        const auto crop = m_out / "crop.png";
        std::ostringstream geometry;
        geometry << box.width() << "x" << box.height() << "+" << box.x0 << "+" << box.y0;
        Exit cut =
            run_program("/usr/bin/convert", {png.string(), "-crop", geometry.str(), "+repage", crop.string()}, {}, 60s);
        EXPECT_EQ(cut.code, 0) << cut.err;
        if (cut.code != 0) return {};
        auto words = enlarged ? words_of(crop) : m_driver.read_words(crop);
        for (auto& w : words) w.x += box.x0, w.y += box.y0;
        return words;
    }

    // The top bar's status block alone, up to the leftmost pill, as the recogniser reads it from
    // `png`, the picture `image`.
    std::vector<OcrLine> status_lines(const RgbaImage& image, const Layout& at, const std::filesystem::path& png) {
        const auto items = top_bar_items(image, at);
        const int x0 = at.side() + 1, x1 = items.empty() ? image.width - 1 : items.front().x0 - 4;
        if (x1 <= x0) return {};
        return WindowDriver::lines_of(words_in(png, Box{x0, 0, x1, at.top() - 2}));
    }

    // Waits until the words of the window, pictured into m_out/window.png, satisfy `check`; the
    // words last read are left in `words`.
    bool shows(const std::string& id, const std::function<bool(const std::vector<OcrWord>&)>& check,
               std::vector<OcrWord>& words, std::chrono::seconds limit) {
        const auto path = m_out / "window.png";
        return wait_until(
            [&] {
                if (!m_driver.picture(id, path)) return false;
                words = words_of(path);
                return check(words);
            },
            limit);
    }

    // Whether the window is drawn (the side bar's fill shows) within a minute.
    bool drawn(const std::string& id) const {
        return wait_until(
            [&] {
                auto image = m_driver.picture(id);
                return image && pixel_at(*image, 8, 500) == kPanel;
            },
            60s);
    }

    static bool same_place(const OcrWord& a, const OcrWord& b) {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    }

    // The first word right of the side bar that reads exactly `text`.
    static std::optional<OcrWord> word(const std::vector<OcrWord>& words, const std::string& text) {
        for (const auto& w : words)
            if (w.text == text && w.x > 262) return w;
        return std::nullopt;
    }

    static std::string joined(const std::vector<OcrWord>& words) {
        std::string all;
        for (const auto& w : words) all += w.text + " ";
        return all;
    }

    TempFolder m_home{"home"};
    TempFolder m_out{"layout"};
    WindowDriver m_driver{kProgram, s_xvfb->name()};
};

// Every card, tab, pill and box on the page: whole (its corners rounded, its outline on both
// sides) and inside the page's margins. A card that runs past the bottom of the scrolled page is
// cut there by scrolling, not by the layout: its lower corners are not looked at.
void expect_whole_inside_page(const RgbaImage& image, const Layout& at, const std::string& trace) {
    const Box page = at.page();
    const Box area{at.side() + 1, at.top() + 1, at.width - 1, at.height - 1};
    const auto boxes = regions(image, area, [](Rgb c) { return !(c == kBg); }, 60, 24);
    ASSERT_FALSE(boxes.empty()) << trace;
    for (const Box& b : boxes) {
        SCOPED_TRACE(::testing::Message() << trace << " box " << b);
        EXPECT_GE(b.x0, page.x0 - 2);
        EXPECT_LE(b.x1, page.x1 + 2);
        EXPECT_GE(b.y0, page.y0 - 2);
        const bool cut_by_scrolling = b.y1 >= page.y1 - 3;
        std::vector<std::pair<int, int>> corners{{b.x0, b.y0}, {b.x1 - 1, b.y0}};
        if (!cut_by_scrolling) corners.insert(corners.end(), {{b.x0, b.y1 - 1}, {b.x1 - 1, b.y1 - 1}});
        for (auto [x, y] : corners) EXPECT_EQ(pixel_at(image, x, y), kBg) << "a square corner at " << x << "," << y;
        const int y = b.y0 + std::min(b.height() / 2, at.px(20));
        EXPECT_NE(pixel_at(image, b.x0, y), kPanel) << "no outline on the left";
        EXPECT_NE(pixel_at(image, b.x1 - 1, y), kPanel) << "no outline on the right";
    }
}

// The top bar's filled items (the pills and the skin menu's button: the panel or error colour, at
// least 20 points each way), left to right.
std::vector<Box> top_bar_items(const RgbaImage& image, const Layout& at) {
    const Box bar{at.side() + 1, 1, image.width - 1, at.top() - 2};
    auto filled = [](Rgb c) { return c == kPanel || c == kError; };
    auto boxes = regions(image, bar, filled, at.px(20), at.px(20));
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
    return boxes;
}

// What is wrong with the top bar, empty when nothing is: every filled item stands whole (its
// corners rounded) right of the bar's left margin, and the status block's text (text and muted
// colours outside the items) is shown and ends at least 8 points before the leftmost of them.
std::string top_bar_faults(const RgbaImage& image, const Layout& at) {
    std::ostringstream faults;
    const auto boxes = top_bar_items(image, at);
    if (boxes.empty()) return "no pill or skin menu in the top bar";
    for (const Box& b : boxes) {
        if (b.x0 < at.side() + at.px(28) - 2) faults << "the item at " << b << " runs under the side bar; ";
        for (auto [x, y] : {std::pair{b.x0, b.y0}, {b.x1 - 1, b.y0}, {b.x0, b.y1 - 1}, {b.x1 - 1, b.y1 - 1}})
            if (!(pixel_at(image, x, y) == kBg)) faults << "the item at " << b << " has a square corner; ";
    }
    const Box& leftmost = boxes.front();
    auto in_a_box = [&](int x, int y) {
        return std::any_of(boxes.begin(), boxes.end(),
                           [&](const Box& b) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; });
    };
    int text_pixels = 0, rightmost = -1;
    for (int y = 1; y < at.top() - 2; ++y) {
        for (int x = at.side() + 1; x < leftmost.x1; ++x) {
            const Rgb c = pixel_at(image, x, y);
            if (!(c == kText || c == kMuted) || in_a_box(x, y)) continue;
            ++text_pixels;
            rightmost = std::max(rightmost, x);
        }
    }
    if (text_pixels <= 100) faults << "the status block is not shown; ";
    if (rightmost > leftmost.x0 - at.px(8)) faults << "the status block runs into the item at " << leftmost << "; ";
    return faults.str();
}

// The top bar: the status block's text ends at least 8 points before the leftmost pill or menu,
// and they all stand whole.
void expect_name_clear_of_pills(const RgbaImage& image, const Layout& at, const std::string& trace) {
    EXPECT_EQ(top_bar_faults(image, at), "") << trace;
}

// How bright a pixel is: the sum of its channels.
int brightness(Rgb c) { return c.r + c.g + c.b; }

// Whether two colours differ by at most a rounding step of blending in each channel.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6; }

}  // namespace

TEST_F(WindowLayout, CardsAndTheGameNameStayInsideThePageAtEveryScale) {
    struct Case {
        float scale;
        const char* page;
        int plugin_columns;  // cards in the grid's first row on the Plugins page
        int height;          // of the window: 1.6 needs 896, which the 1280-wide screen allows
    };
    // The page is 1118, 720 and 496 points wide at these scales: 3, 2 and 1 columns.
    const Case cases[] = {
        {0.9f, "plugins", 3, 800},  {0.9f, "nowplaying", 0, 800},  {0.9f, "settings", 0, 800},
        {1.25f, "plugins", 2, 800}, {1.25f, "nowplaying", 0, 800}, {1.25f, "settings", 0, 800},
        {1.6f, "plugins", 1, 896},  {1.6f, "nowplaying", 0, 896},  {1.6f, "settings", 0, 896},
    };
    for (const auto& c : cases) {
        const std::string trace = std::string(c.page) + " at " + std::to_string(c.scale);
        SCOPED_TRACE(trace);
        // Reduce motion holds the LIVE badge at its full colour.
        write_config(Json{{"uiScale", c.scale}, {"reduceMotion", true}, {"obs", Json{{"enabled", false}}}});
        const RgbaImage image = shot({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", c.page}}, 1280, c.height);
        ASSERT_EQ(image.width, 1280);
        const Layout at{c.scale, 1280, c.height};
        expect_whole_inside_page(image, at, trace);
        expect_name_clear_of_pills(image, at, trace);
        if (c.plugin_columns == 0) continue;
        const Box area{at.side() + 1, at.top() + 1, at.width - 1, at.height - 1};
        auto cards = regions(image, area, [](Rgb px) { return !(px == kBg); }, at.px(200), at.px(150));
        ASSERT_FALSE(cards.empty());
        const int first_row = std::min_element(cards.begin(), cards.end(), [](const Box& a, const Box& b) {
                                  return a.y0 < b.y0;
                              })->y0;
        EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [&](const Box& b) { return b.y0 == first_row; }),
                  c.plugin_columns);
    }
}

TEST_F(WindowLayout, InteractiveWidgetsAreOneInteractHeightHigh) {
    // A header spans the card: right of its word is the header itself. A field stands right of its
    // label or below it, 320 wide or across the card.
    enum class Where { RightOfTheWord, RightOfTheLabel, BelowTheWord };
    struct Case {
        const char* page;
        const char* word;
        Where where;
    };
    // With the settings sections open, as the screenshot mode opens them: the collapsing headers
    // and the first text field of the Counter-Strike 2 card; the OBS fields of Settings.
    const Case cases[] = {
        {"plugins", "Settings", Where::RightOfTheWord},
        {"plugins", "Raw", Where::RightOfTheWord},
        {"plugins", "Cfg", Where::BelowTheWord},
        {"settings", "WebSocket", Where::RightOfTheLabel},
        {"settings", "Password", Where::RightOfTheLabel},
    };
    write_config(Json{{"obs", Json{{"enabled", false}}}});
    std::string pictured;
    std::vector<OcrWord> words;
    RgbaImage image;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.word);
        if (pictured != c.page) {
            image = shot({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", c.page}});
            ASSERT_EQ(image.width, 1280);
            words = words_of(m_out / "window.png");
            pictured = c.page;
        }
        const auto found = word(words, c.word);
        ASSERT_TRUE(found) << joined(words);
        // Anything but the card's own fill belongs to the widget: its frame, fill and text.
        auto widget = [](Rgb px) { return !(px == kPanel); };
        std::pair<int, int> run;
        if (c.where != Where::BelowTheWord) {
            const int x = found->x + found->w + (c.where == Where::RightOfTheWord ? 30 : 200);
            int top = found->y + found->h / 2, bottom = top;
            while (top > 0 && widget(pixel_at(image, x, top - 1))) --top;
            while (bottom < image.height && widget(pixel_at(image, x, bottom))) ++bottom;
            run = {top, bottom};
        } else {
            const auto runs = column_runs(image, found->x + 100, found->y + found->h + 1, image.height, widget);
            ASSERT_FALSE(runs.empty());
            run = runs.front();
        }
        EXPECT_GE(run.second - run.first, 36) << "rows " << run.first << " to " << run.second;
        EXPECT_LE(run.second - run.first, 38) << "rows " << run.first << " to " << run.second;
    }
}

TEST_F(WindowLayout, SourceAndEventRowsAreOneInteractHeightApart) {
    write_config(Json{{"obs", Json{{"enabled", false}}}});
    const RgbaImage image = shot({{"QUORREL_DEMO", "1"}});
    ASSERT_EQ(image.width, 1280);
    // The Sources card is the right column (320 wide, ending at the page's right margin); its
    // rows' status icons stand at the content's left, one row of 36 and the card's spacing of 6
    // apart.
    const int icon_x = 1252 - 320 + 19 + 8;
    // Green pixels: the "ok" tint (61,255,162) of the three running plugins' check marks, blended
    // with the card's fill at their edges; no other colour of the skin is green.
    auto green = [](Rgb px) { return px.g > px.r + 40 && px.g > px.b; };
    // An icon's strokes cross the column a few pixels apart; icons stand farther apart.
    std::vector<std::pair<int, int>> icons;
    for (auto run : column_runs(image, icon_x, 100, 790, green)) {
        if (!icons.empty() && run.first - icons.back().second < 12)
            icons.back().second = run.second;
        else
            icons.push_back(run);
    }
    ASSERT_EQ(icons.size(), 3u);
    for (size_t i = 1; i < icons.size(); ++i) EXPECT_EQ(icons[i].first - icons[i - 1].first, 36 + 6) << i;
    // The live events' divider lines (1 px in the border colour across the card) stand one row of
    // 36 and the stats panel's spacing of 16 apart.
    const int line_x = 276 + 200;
    std::vector<int> dividers;
    for (int y = 100; y < 790; ++y) {
        bool across = true;
        for (int x = line_x; x < line_x + 200 && across; ++x) across = pixel_at(image, x, y) == rgb(kNeon.border);
        // Inside the card, unlike the cards' own edges.
        if (across && pixel_at(image, line_x, y - 1) == kPanel && pixel_at(image, line_x, y + 1) == kPanel)
            dividers.push_back(y);
    }
    ASSERT_EQ(dividers.size(), 4u) << "five events";
    for (size_t i = 1; i < dividers.size(); ++i) EXPECT_EQ(dividers[i] - dividers[i - 1], 36 + 16) << i;
}

TEST_F(WindowLayout, OnboardingStepsStandTwelveApart) {
    // No demonstration data and no plugins: nothing happened yet, so the onboarding shows.
    write_config(Json{{"obs", Json{{"enabled", false}}}});
    const RgbaImage image = shot({{"QUORREL_DEMO", "empty"}});
    ASSERT_EQ(image.width, 1280);
    // The step cards are 640 wide, centred on the 976-wide page: a column near their right edge
    // crosses the three cards and nothing else that tall.
    const int x = 276 + (976 + 640) / 2 - 24;
    auto cards = column_runs(image, x, 100, 799, [](Rgb px) { return !(px == kBg); });
    cards.erase(std::remove_if(cards.begin(), cards.end(), [](auto run) { return run.second - run.first < 60; }),
                cards.end());
    ASSERT_EQ(cards.size(), 3u);
    // The item spacing of 8 and 4 of space.
    EXPECT_EQ(cards[1].first - cards[0].second, 12);
    EXPECT_EQ(cards[2].first - cards[1].second, 12);
}

TEST_F(WindowLayout, ALongAnswerWrapsInsideTheToast) {
    std::string answer;
    for (int i = 0; i < 25; ++i) answer += "Hold the long angle and trade your teammate. ";
    answer += "Last.";
    FakeSite model(FakeSite::Scheme::Http);
    model.set_handler("/api/chat", [answer](const FakeRequest&) {
        Json body{{"message", Json{{"role", "assistant"}, {"content", answer}}}, {"prompt_eval_count", 1}, {"eval_count", 1}};
        return FakeReply(200, json_dump(body), {{"Content-Type", "application/json"}});
    });
    const Json ai{{"enabled", true}, {"provider", "ollama"}, {"baseUrl", model.base_url() + "/"}, {"model", "m"},
                  {"recap", false},  {"chat", true}};
    // At the largest scale the recogniser reads the card's buttons reliably.
    write_config(Json{{"port", free_port()}, {"uiScale", 1.6}, {"obs", Json{{"enabled", false}}},
                      {"plugins", Json{{"ai", ai}}}});
    Program program(kProgram, {}, env({{"QUORREL_PAGE", "aihelper"}}));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    const auto path = m_out / "window.png";
    std::vector<OcrWord> words;
    // The question field's hint and the card's button, where two readings in a row find them.
    std::optional<OcrWord> question, ask;
    auto find_field_and_button = [&] {
        question.reset(), ask.reset();
        return wait_until(
            [&] {
                if (!shows(
                        id, [](const std::vector<OcrWord>& w) { return word(w, "ASK") && word(w, "Question"); }, words,
                        120s))
                    return false;
                const bool same = question && ask && same_place(*question, *word(words, "Question")) &&
                                  same_place(*ask, *word(words, "ASK"));
                question = word(words, "Question"), ask = word(words, "ASK");
                return same;
            },
            240s);
    };
    ASSERT_TRUE(find_field_and_button()) << joined(words) << program.err_so_far();
    // Found again before a second try: the page may have moved since.
    bool again = false;
    ASSERT_TRUE(m_driver.act_until(
        id,
        [&] {
            if (std::exchange(again, true) && !find_field_and_button()) return;
            m_driver.fill(id, question->x + question->w / 2, question->y + question->h / 2, "How do I hold B?");
        },
        [&] { return m_driver.picture(id, path) && word(words_of(path), "hold"); }))
        << "the question does not show in its field";
    ASSERT_TRUE(ask);

    // The toast: the raised-colour box near the window's top centre, taller than three lines.
    const Layout at{1.6f};
    auto toast_in = [&](const RgbaImage& picture) -> std::optional<Box> {
        const auto boxes = regions(
            picture, Box{1, 1, 1279, 799}, [](Rgb px) { return px == kRaised; }, 100, at.px(3 * 14 + 20));
        for (const Box& b : boxes)
            if (b.x0 < 640 && b.x1 > 640 && b.y0 >= at.px(62) - 2) return b;
        return std::nullopt;
    };
    EXPECT_TRUE(m_driver.click_until(id, ask->x + ask->w / 2, ask->y + ask->h / 2,
                                     [&](const RgbaImage& picture) { return toast_in(picture).has_value(); }));
    Box toast;
    RgbaImage image;
    ASSERT_TRUE(wait_until(
        [&] {
            auto now = m_driver.picture(id, path);
            if (!now) return false;
            auto found = toast_in(*now);
            if (!found) return false;
            toast = *found;
            image = std::move(*now);
            return true;
        },
        60s))
        << program.err_so_far();
    SCOPED_TRACE(::testing::Message() << "toast " << toast);
    // It keeps the page margin from both sides of the window...
    EXPECT_GE(toast.x0, at.px(28) - 2);
    EXPECT_LE(toast.x1, 1280 - at.px(28) + 2);
    // ...and its text keeps the toast's inner margin of 16 from both of its sides.
    int left = 1280, right = -1;
    for (int y = toast.y0; y < toast.y1; ++y)
        for (int x = toast.x0; x < toast.x1; ++x)
            if (pixel_at(image, x, y) == kText) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0) << "no text in the toast";
    EXPECT_GE(left, toast.x0 + at.px(16) - 1);
    EXPECT_LE(right, toast.x1 - at.px(16));
    // The whole answer is there, down to its last word.
    const auto crop = m_out / "toast.png";
    std::ostringstream geometry;
    geometry << toast.width() << "x" << toast.height() << "+" << toast.x0 << "+" << toast.y0;
    Exit cut = run_program("/usr/bin/convert", {path.string(), "-crop", geometry.str(), "+repage", crop.string()}, {}, 60s);
    ASSERT_EQ(cut.code, 0) << cut.err;
    const auto toast_words = words_of(crop);
    EXPECT_TRUE(std::any_of(toast_words.begin(), toast_words.end(), [](const OcrWord& w) { return w.text == "Last."; }))
        << joined(toast_words);
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowLayout, ThePointerIsAHandOverEveryClickableChromeItem) {
    write_config(Json{{"obs", Json{{"enabled", false}}}});
    Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", "plugins"}}));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    ASSERT_TRUE(drawn(id)) << program.err_so_far();
    const std::string display = s_xvfb->name();
    auto move = [&](int x, int y) {
        Exit moved = m_driver.tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        ASSERT_EQ(moved.code, 0) << moved.err;
    };
    // The empty top bar shows the arrow; a side bar row, which has always shown the hand, shows
    // another shape once a frame has seen the pointer there.
    move(650, 40);
    const auto arrow = cursor_image(display);
    ASSERT_TRUE(arrow);
    move(120, 102);
    std::optional<CursorImage> hand;
    ASSERT_TRUE(wait_until(
        [&] {
            hand = cursor_image(display);
            return hand && *hand != *arrow;
        },
        60s));
    // From the arrow on the empty top bar, whether the pointer becomes the hand at (x, y).
    auto hand_at = [&](int x, int y) {
        move(650, 40);
        if (!wait_until([&] { return cursor_image(display) == arrow; }, 60s)) return false;
        move(x, y);
        return wait_until([&] { return cursor_image(display) == hand; }, 60s);
    };
    struct Place {
        const char* what;
        int x, y;
    };
    // The window buttons (40 x 32 each, 2 apart, from the right margin of 10) and the skin menu's
    // button, ending 12 left of them.
    const Place places[] = {{"Close", 1250, 40}, {"Maximize", 1208, 40}, {"Minimize", 1166, 40}, {"skin menu", 1049, 40}};
    for (const auto& place : places) EXPECT_TRUE(hand_at(place.x, place.y)) << place.what;
    // A row of the open skin menu: the rows hang under the button, 40 each; Neon is the fifth.
    // The menu is open while its first row shows the panel's fill and Neon's the selected row's.
    auto menu_open = [](const RgbaImage& image) {
        return pixel_at(image, 1040, 72 + 20) == kPanel && pixel_at(image, 1040, 72 + 4 * 40 + 20) == kSelectedRow;
    };
    ASSERT_TRUE(m_driver.click_until(id, 1049, 40, menu_open));
    EXPECT_TRUE(hand_at(1020, 72 + 4 * 40 + 20)) << "a skin row";
    EXPECT_TRUE(m_driver.act_until(
        id, [&] { m_driver.keys({"Escape"}); },
        [](const RgbaImage& image) { return !(pixel_at(image, 1040, 72 + 20) == kPanel); }))
        << "the menu closes";
    // A card's collapsible "Settings" section header.
    std::vector<OcrWord> words;
    ASSERT_TRUE(shows(id, [](const std::vector<OcrWord>& w) { return word(w, "Settings").has_value(); }, words, 60s))
        << joined(words);
    const OcrWord header = *word(words, "Settings");
    EXPECT_TRUE(hand_at(header.x + header.w + 40, header.y + header.h / 2)) << "the section header";
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowLayout, TheTopBarShowsTheGameWholeAtTheLargestScale) {
    // 1280 wide, as wide as the screen lets the window be; 1.6 makes it 896 high.
    write_config(Json{{"uiScale", 1.6}, {"reduceMotion", true}, {"obs", Json{{"enabled", false}}}});
    const RgbaImage image = shot({{"QUORREL_DEMO", "1"}}, 1280, 896);
    ASSERT_EQ(image.width, 1280);
    const Layout at{1.6f, 1280, 896};
    EXPECT_EQ(top_bar_faults(image, at), "");
    const auto lines = status_lines(image, at, m_out / "window.png");
    EXPECT_TRUE(WindowDriver::find_line(lines, "COUNTER-STRIKE 2")) << WindowDriver::all_text(lines);
}

TEST_F(WindowLayout, AtTheSmallestWindowNoTopBarItemRunsIntoAnother) {
    write_config(Json{{"reduceMotion", true}, {"obs", Json{{"enabled", false}}}});
    Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}}));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    m_driver.resize(id, 860, 560);
    const Layout at{1.0f, 860, 560};
    std::string faults;
    EXPECT_TRUE(wait_until(
        [&] {
            auto image = m_driver.picture(id, m_out / "window.png");
            if (!image || image->width != 860) return false;
            faults = top_bar_faults(*image, at);
            return faults.empty();
        },
        30s))
        << faults;
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowLayout, SectionHeadersShowTheWidgetStatesNotTheSelection) {
    write_config(Json{{"obs", Json{{"enabled", false}}}});
    Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", "plugins"}}));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    // The first row of cards, read alone (the whole window takes the recogniser far longer), once
    // the page is drawn.
    ASSERT_TRUE(drawn(id)) << program.err_so_far();
    const Box cards{262, 200, 1280, 720};
    const auto path = m_out / "window.png", crop = m_out / "cards.png";
    std::vector<OcrWord> words;
    ASSERT_TRUE(wait_until(
        [&] {
            if (!m_driver.picture(id, path)) return false;
            std::ostringstream geometry;
            geometry << cards.width() << "x" << cards.height() << "+" << cards.x0 << "+" << cards.y0;
            Exit cut = run_program("/usr/bin/convert",
                                   {path.string(), "-crop", geometry.str(), "+repage", crop.string()}, {}, 60s);
            if (cut.code != 0) return false;
            words = words_of(crop);
            for (auto& w : words) w.x += cards.x0, w.y += cards.y0;
            return word(words, "Settings").has_value();
        },
        60s))
        << joined(words) << program.err_so_far();
    // A point of the header's fill right of its word, and the brightest of the three pixels above
    // the fill: its outline.
    const OcrWord header = *word(words, "Settings");
    const int x = header.x + header.w + 40, y = header.y + header.h / 2;
    struct Look {
        Rgb fill;
        Rgb outline;
    };
    auto look = [&](const RgbaImage& image) {
        int top = y;
        while (top > 0 && pixel_at(image, x, top - 1) == pixel_at(image, x, y)) --top;
        Rgb outline = pixel_at(image, x, top - 1);
        for (int i = 2; i <= 3; ++i)
            if (brightness(pixel_at(image, x, top - i)) > brightness(outline)) outline = pixel_at(image, x, top - i);
        return Look{pixel_at(image, x, y), outline};
    };
    auto move = [&](int to_x, int to_y) {
        m_driver.tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(to_x), std::to_string(to_y)});
    };
    Look seen;
    auto shows_look = [&](const std::function<bool(const Look&)>& wanted) {
        return wait_until(
            [&] {
                auto image = m_driver.picture(id);
                if (!image) return false;
                seen = look(*image);
                return wanted(seen);
            },
            30s);
    };
    const Rgb border = rgb(kNeon.border), tint = rgb(kNeon.accent_tint);
    // At rest: raised with the border colour's outline (not the accent's selection fill).
    move(120, 600);
    EXPECT_TRUE(shows_look([&](const Look& l) { return l.fill == kRaised && near(l.outline, border); }))
        << "at rest: fill " << seen.fill << ", outline " << seen.outline;
    // Hovered: still raised, the outline in the muted colour.
    move(x, y);
    EXPECT_TRUE(shows_look([&](const Look& l) { return l.fill == kRaised && near(l.outline, kMuted); }))
        << "hovered: fill " << seen.fill << ", outline " << seen.outline;
    // Pressed: the accent tint, outlined in the accent (255,46,136), blended at 1.5 px.
    m_driver.tool("/usr/bin/xdotool", {"mousedown", "1"});
    EXPECT_TRUE(shows_look([&](const Look& l) {
        return l.fill == tint && l.outline.r > 180 && l.outline.r > l.outline.g + 100;
    })) << "pressed: fill "
        << seen.fill << ", outline " << seen.outline;
    m_driver.tool("/usr/bin/xdotool", {"mouseup", "1"});
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowLayout, APageOpensAtItsTopAfterAnotherWasScrolledDown) {
    write_config(Json{{"obs", Json{{"enabled", false}}}});
    Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", "plugins"}}));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    // The top of the page, where its title and subtitle stand, read alone.
    const Box page = Layout{1.0f}.page();
    const auto path = m_out / "window.png", top = m_out / "top.png";
    std::string read;
    auto top_reads = [&](const std::function<bool(const std::string&)>& check) {
        return wait_until(
            [&] {
                if (!m_driver.picture(id, path)) return false;
                std::ostringstream geometry;
                geometry << 700 << "x" << 90 << "+" << page.x0 - 8 << "+" << page.y0 - 8;
                Exit cut = run_program("/usr/bin/convert",
                                       {path.string(), "-crop", geometry.str(), "+repage", top.string()}, {}, 60s);
                if (cut.code != 0) return false;
                read = joined(words_of(top));
                return check(read);
            },
            60s);
    };
    auto has = [](const std::string& words, const char* text) { return words.find(text) != std::string::npos; };
    ASSERT_TRUE(drawn(id)) << program.err_so_far();
    // Scrolled far down with the wheel over the page: the top of the page shows cards, not the title.
    m_driver.tool("/usr/bin/xdotool", {"mousemove", "--window", id, "760", "500"});
    m_driver.tool("/usr/bin/xdotool", {"click", "--repeat", "20", "--delay", "30", "5"});
    ASSERT_TRUE(top_reads([&](const std::string& words) { return !words.empty() && !has(words, "PLUGINS"); })) << read;
    // The side bar's Settings row: the page shows its title, and its subtitle says where the
    // settings are kept.
    m_driver.click(id, 120, 80 + 5 * 48 + 22);
    EXPECT_TRUE(top_reads([&](const std::string& words) {
        return has(words, "SETTINGS") && has(words, "config.json");
    })) << read;
    EXPECT_EQ(read.find("Node"), std::string::npos) << read;
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowLayout, TheScrollBarFloatsOverThePageAndShowsOnlyWhileThePointerIsNear) {
    write_config(Json{{"obs", Json{{"enabled", false}}}});
    const Box page = Layout{1.0f}.page();
    // The window opens at the screen's top left, under a pointer resting over its page area: the
    // window is told where the pointer is, but the user has not pointed at the window yet.
    m_driver.tool("/usr/bin/xdotool", {"mousemove", "760", "500"});
    Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", "plugins"}}));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    // The handle stands at the top of the page's right edge while the page is not scrolled; the
    // bar is drawn in the handle's colour (the text colour, at 0.6 or whole) over the page. Which
    // columns of the last ten of the scroll area hold it, in the rows of the handle.
    auto bar_columns = [&](const RgbaImage& image) {
        std::vector<int> columns;
        for (int x = page.x1 - 10; x < page.x1; ++x) {
            bool lit = true;
            for (int y = page.y0 + 8; y < page.y0 + 40 && lit; ++y) lit = brightness(pixel_at(image, x, y)) > 400;
            if (lit) columns.push_back(x - (page.x1 - 10));
        }
        return columns;
    };
    std::vector<int> seen;
    auto shows_bar = [&](const std::vector<int>& wanted) {
        return wait_until(
            [&] {
                auto image = m_driver.picture(id);
                if (!image) return false;
                seen = bar_columns(*image);
                return seen == wanted;
            },
            30s);
    };
    auto move = [&](int x, int y) {
        m_driver.tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    };
    auto listed = [](const std::vector<int>& columns) {
        std::string text;
        for (int c : columns) text += std::to_string(c) + " ";
        return text;
    };
    // Drawn (the page's content, the search field, reaches the page's right margin, since no
    // width is kept for a bar), and no bar while the pointer has not moved.
    ASSERT_TRUE(wait_until(
        [&] {
            auto image = m_driver.picture(id);
            if (!image || !(pixel_at(*image, 8, 500) == kPanel)) return false;
            const auto runs = runs_unlike(*image, page.y0 + 20, page.x0, kBg);
            return !runs.empty() && runs.back().second >= page.x1 - 1;
        },
        60s))
        << program.err_so_far();
    const auto still = m_driver.settled(
        id, [&](const RgbaImage& image) { return std::optional<std::string>(listed(bar_columns(image))); });
    EXPECT_EQ(still, std::optional<std::string>("")) << "before the pointer moved";
    // Moved over the page: the bar shows; over the side bar: it goes.
    move(760, 520);
    EXPECT_TRUE(shows_bar({8, 9})) << "over the page: " << listed(seen);
    move(120, 600);
    EXPECT_TRUE(shows_bar({})) << "away: " << listed(seen);
    move(760, 500);
    EXPECT_TRUE(shows_bar({8, 9})) << "over the page again: " << listed(seen);
    move(page.x1 - 4, page.y0 + 20);
    EXPECT_TRUE(shows_bar({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "on the bar: " << listed(seen);
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

namespace {

// A screen bigger than the window at every scale: the window is as small as its scale allows.
class WindowOnALargeScreen : public WindowLayout {
protected:
    static void SetUpTestSuite() { s_xvfb = new peers::XvfbDisplay(1600, 1200); }
};

// A screen lower than the side bar's column at the largest scale.
class WindowOnAShortScreen : public WindowLayout {
protected:
    static void SetUpTestSuite() { s_xvfb = new peers::XvfbDisplay(1280, 600); }
};

// The side bar's feed card, whole: the raised box holding the feed address in the second accent
// colour, ending above the window's bottom edge.
std::optional<Box> feed_card(const RgbaImage& image, const Layout& at) {
    const Box bar{1, 1, at.side() - 1, image.height - 1};
    auto raised = [](Rgb c) { return c == kRaised; };
    auto address = [](Rgb c) { return c.b > 200 && c.g > 150 && c.r < 120; };
    for (const Box& b : regions(image, bar, raised, at.px(150), at.px(40))) {
        if (b.y1 > image.height - at.px(10)) continue;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                if (address(pixel_at(image, x, y))) return b;
    }
    return std::nullopt;
}

// The UI scale slider on the Settings page at `zoom`, inside its outline: its handle, the one bar in
// the text colour nearly as high as a widget (36 points), with the fill on either side of it
// (raised, or the accent tint while it is held).
std::optional<Box> scale_slider(const RgbaImage& image, const Layout& at, float zoom) {
    const Box page{at.side() + 1, at.top() + 1, image.width - 1, image.height - 1};
    const int widget = static_cast<int>(std::lround(36 * zoom));
    std::optional<Box> handle;
    auto text = [](Rgb c) { return c == kText; };
    for (const Box& b : regions(image, page, text, 3, widget - 14)) {
        if (b.height() >= widget || b.width() > at.px(40)) continue;
        if (handle) return std::nullopt;  // two of them: not told apart
        handle = b;
    }
    if (!handle) return std::nullopt;
    Box slider = *handle;
    auto fill = [](Rgb c) { return c == kRaised || c == kAccentTint; };
    for (const Box& b : regions(image, page, fill, 3, widget - 14)) {
        if (b.y0 > handle->y1 || b.y1 < handle->y0 || b.x0 > handle->x1 + 4 || b.x1 < handle->x0 - 4) continue;
        slider = Box{std::min(slider.x0, b.x0), std::min(slider.y0, b.y0), std::max(slider.x1, b.x1),
                     std::max(slider.y1, b.y1)};
    }
    return slider;
}

}  // namespace

TEST_F(WindowOnALargeScreen, AtTheLargestScaleTheSmallestWindowShowsEveryPageAndKeepsTheSliderUnderThePointer) {
    write_config(Json{{"uiScale", 1.6}, {"reduceMotion", true}, {"obs", Json{{"enabled", false}}}});
    Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}}));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    const auto path = m_out / "window.png";
    auto smallest = [](const RgbaImage& image) { return image.width == 1376 && image.height == 896; };
    // It opens as small as 1.6 allows, 860 x 560 times the scale, and comes back to that size when
    // something makes it smaller (no window manager holds the limit here).
    EXPECT_TRUE(m_driver.shows(id, smallest)) << "as it opened";
    Exit shrunk = m_driver.tool("/usr/bin/xdotool", {"windowsize", id, "860", "560"});
    ASSERT_EQ(shrunk.code, 0) << shrunk.err;
    EXPECT_TRUE(m_driver.shows(id, smallest)) << "made smaller";

    // Now playing: the top bar's items stand whole and apart, the game's name whole beside them,
    // the side bar's feed card in view, and the page's cards inside the page. The pointer rests off
    // the window, so that no scroll bar shows over the page.
    m_driver.tool("/usr/bin/xdotool", {"mousemove", "1599", "1199"});
    RgbaImage image;
    std::string faults;
    EXPECT_TRUE(wait_until(
        [&] {
            auto now = m_driver.picture(id, path);
            if (!now) return false;
            image = std::move(*now);
            const Layout at{1.6f, image.width, image.height};
            faults = top_bar_faults(image, at);
            if (!feed_card(image, at)) faults += "the side bar's feed card is not in view; ";
            return faults.empty();
        },
        60s))
        << faults << program.err_so_far();
    const Layout at{1.6f, image.width, image.height};
    const auto status = status_lines(image, at, path);
    EXPECT_TRUE(WindowDriver::find_line(status, "COUNTER-STRIKE 2")) << WindowDriver::all_text(status);
    expect_whole_inside_page(image, at, "now playing");

    // Every other page shows its title at its top (the recogniser may read the I of AI as an l).
    struct Title {
        int row;
        const char* word;
    };
    const Title titles[] = {{1, "PLUGINS"}, {2, "AUTOMATIONS"}, {3, "HELPER"}, {4, "OVERLAY"}, {5, "SETTINGS"}};
    const Box page = at.page();
    const Box title_band{page.x0 - 8, page.y0 - 8, page.x1, page.y0 + at.px(48)};
    for (const auto& t : titles) {
        std::string read;
        const auto [x, y] = at.nav_row(t.row);
        auto title_reads = [&] {
            if (!m_driver.picture(id, path)) return false;
            read = joined(words_in(path, title_band, false));
            return read.find(t.word) != std::string::npos;
        };
        EXPECT_TRUE(m_driver.click_until(id, x, y, title_reads)) << t.word << " reads " << read;
    }

    // Settings, scrolled to its end, where the UI scale slider shows. It is pressed at its middle,
    // dragged to seven tenths of its width and let go there: the page is laid out again at the new,
    // smaller scale, and the slider still stands under the pointer.
    auto move = [&](int x, int y) {
        m_driver.tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    };
    move(page.x0 + 300, page.y0 + 300);
    m_driver.tool("/usr/bin/xdotool", {"click", "--repeat", "20", "--delay", "30", "5"});
    const auto slider = m_driver.settled(id, [&](const RgbaImage& im) { return scale_slider(im, at, 1.6f); });
    ASSERT_TRUE(slider) << "no UI scale slider in view";
    const int y = (slider->y0 + slider->y1) / 2, to_x = slider->x0 + slider->width() * 7 / 10;
    move(slider->x0 + slider->width() / 2, y);
    m_driver.tool("/usr/bin/xdotool", {"mousedown", "1"});
    EXPECT_TRUE(m_driver.shows(id, [&](const RgbaImage& im) { return pixel_at(im, slider->x0 + 2, y) == kAccentTint; }))
        << "the slider is not held";
    move(to_x, y);
    // The handle (in the text colour) follows the pointer.
    EXPECT_TRUE(m_driver.shows(id, [&](const RgbaImage& im) { return pixel_at(im, to_x, y) == kText; }))
        << "the handle does not follow";
    m_driver.tool("/usr/bin/xdotool", {"mouseup", "1"});
    float scale = 1.6f;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto saved = json_parse(read_whole_file(m_home / "config.json"));
            const Json* stored = saved ? json_find(*saved, "uiScale") : nullptr;
            if (stored == nullptr || !stored->is_number()) return false;
            scale = stored->get<float>();
            return scale < 1.55f;
        },
        60s))
        << "the new scale is not saved";
    const Layout after{scale, image.width, image.height};
    const auto moved = m_driver.settled(id, [&](const RgbaImage& im) { return scale_slider(im, after, scale); });
    ASSERT_TRUE(moved) << "no UI scale slider in view at " << scale;
    EXPECT_TRUE(moved->contains(to_x, y)) << "the slider is at " << *moved << ", the pointer at " << to_x << "," << y;
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowOnAShortScreen, TheSideBarScrollsToItsFeedCard) {
    write_config(Json{{"uiScale", 1.6}, {"reduceMotion", true}, {"obs", Json{{"enabled", false}}}});
    Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}}));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    // The screen caps the smallest window at its own size, lower than the side bar's column.
    EXPECT_TRUE(m_driver.shows(id, [](const RgbaImage& image) {
        return image.width == 1280 && image.height == 600 && pixel_at(image, 8, 300) == kPanel;
    })) << program.err_so_far();
    const Layout at{1.6f, 1280, 600};
    // The wheel over the side bar brings its feed card into view; the pointer then leaves it.
    m_driver.tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(at.px(120)), "300"});
    m_driver.tool("/usr/bin/xdotool", {"click", "--repeat", "10", "--delay", "30", "5"});
    m_driver.tool("/usr/bin/xdotool", {"mousemove", "--window", id, "800", "400"});
    EXPECT_TRUE(m_driver.shows(id, [&](const RgbaImage& image) { return feed_card(image, at).has_value(); }))
        << program.err_so_far();
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}
