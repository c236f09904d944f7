// Text in every script, pictured through the screenshot mode of the real program: a plugin
// setting, an OBS scene name and a game name (from games.json, with a stand-in game running) in
// Latin, Greek, Cyrillic, CJK, symbols and emoji, and the sizes of the top bar's status text.
//
// A glyph is checked without rendering it here: each line starts with a marker word, then a real
// "?" and U+0378 (an unassigned code point, which no font has and which is therefore drawn as
// the missing-glyph box), then the glyphs under test, three spaces apart. The lines are found by
// comparing the picture with one where each holds the marker alone; each glyph's ink is cut out
// and compared with the two references drawn in the same font at the same size: a glyph drawn as
// "?" or as the box looks like one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "peers/fake_program.h"
#include "text/utf8.h"
#include "ui/window/window_driver.h"
#include "util/json.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;

// Latin, Greek, Cyrillic, CJK, symbols and emoji of the Basic Multilingual Plane.
const std::vector<std::string> kGlyphs = {"é", "Ω", "λ", "ж", "Я", "漢", "字", "✓", "★", "☕", "⚽"};
const std::string kMarker = "Quorrel";

std::string spaced(const std::vector<std::string>& glyphs) {
    std::string line = kMarker + "   ?   \u0378";
    for (const auto& g : glyphs) line += "   " + g;
    return line;
}

// One glyph's ink: how far each pixel of its box stands from the background, 0 to 1.
struct Ink {
    int width = 0, height = 0;
    std::vector<float> value;
    float at(int x, int y) const { return value[size_t(y) * width + x]; }
};

float ink_of(const RgbaImage& image, int x, int y, Rgb background) {
    const Rgb c = pixel_at(image, x, y);
    const int d = std::max({std::abs(c.r - background.r), std::abs(c.g - background.g), std::abs(c.b - background.b)});
    return std::min(1.0f, float(d) / 160.0f);
}

// Two cut-outs are the same glyph when their boxes match within a pixel and their ink differs
// little (the same glyph lands on other subpixel offsets along a line).
bool alike(const Ink& a, const Ink& b) {
    if (std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1) return false;
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    float diff = 0, total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            diff += std::abs(a.at(x, y) - b.at(x, y));
            total += std::max(a.at(x, y), b.at(x, y));
        }
    return total > 0 && diff / total < 0.3f;
}

// A line of text that differs between two pictures of the same page: its rows, and where the
// difference starts (right of the marker both pictures share) and ends.
struct ChangedLine {
    int top = 0, bottom = 0, left = 0, right = 0;
};

// The side bar (which shows the feed's port, picked afresh by every run) is left out.
std::vector<ChangedLine> changed_lines(const RgbaImage& before, const RgbaImage& after) {
    const int side_bar = 248;
    std::vector<ChangedLine> lines;
    int blank = 3;
    for (int y = 0; y < after.height; ++y) {
        int left = -1, right = -1;
        for (int x = side_bar; x < after.width && left < 0; ++x)
            if (!(pixel_at(before, x, y) == pixel_at(after, x, y))) left = x;
        if (left < 0) {
            ++blank;
            continue;
        }
        for (int x = after.width - 1; x >= left && right < 0; --x)
            if (!(pixel_at(before, x, y) == pixel_at(after, x, y))) right = x;
        if (blank >= 3 || lines.empty())
            lines.push_back({y, y + 1, left, right});
        else {
            lines.back().bottom = y + 1;
            lines.back().left = std::min(lines.back().left, left);
            lines.back().right = std::max(lines.back().right, right);
        }
        blank = 0;
    }
    return lines;
}

// The glyphs drawn on a changed line: columns with ink, grouped where the gaps between them are
// narrower than the spaces between the glyphs, each cut to its ink. Only the part that changed is
// read: whatever else the row crosses (another card, the page's edge) is the same in both.
std::vector<Ink> glyphs_on(const RgbaImage& image, const ChangedLine& line, size_t count) {
    const int top = std::max(0, line.top - 1), bottom = std::min(image.height, line.bottom + 1);
    const Rgb background = pixel_at(image, line.left - 3, (top + bottom) / 2);
    const int gap = std::max(5, (bottom - top) * 35 / 100);
    std::vector<std::pair<int, int>> runs;
    int blank = gap;
    for (int x = line.left - 1; x <= std::min(image.width - 1, line.right + 1) && runs.size() <= count; ++x) {
        float column = 0;
        for (int y = top; y < bottom; ++y) column = std::max(column, ink_of(image, x, y, background));
        if (column < 0.5f) {
            ++blank;
            continue;
        }
        if (blank >= gap || runs.empty())
            runs.push_back({x, x + 1});
        else
            runs.back().second = x + 1;
        blank = 0;
    }
    std::vector<Ink> out;
    for (size_t i = 0; i < std::min(count, runs.size()); ++i) {
        const auto [x0, x1] = runs[i];
        int y0 = bottom, y1 = top;
        for (int y = top; y < bottom; ++y)
            for (int x = x0; x < x1; ++x)
                if (ink_of(image, x, y, background) >= 0.5f) {
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y + 1);
                }
        Ink ink{x1 - x0, std::max(0, y1 - y0), {}};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) ink.value.push_back(ink_of(image, x, y, background));
        out.push_back(std::move(ink));
    }
    return out;
}

// The height of a word's capitals: its rows of ink, from its fullest row out to the first blank
// row above and below, each counted by how much of it is ink (the edges are partly covered).
float cap_height(const RgbaImage& image, const OcrWord& word, Rgb background) {
    auto row_ink = [&](int y) {
        float most = 0;
        for (int x = word.x; x < word.x + word.w; ++x) most = std::max(most, ink_of(image, x, y, background));
        return most;
    };
    // The recogniser's box may take in a neighbouring line: start from the row of most ink.
    int middle = word.y + word.h / 2;
    float most = -1;
    for (int y = word.y; y < std::min(image.height, word.y + word.h); ++y) {
        float sum = 0;
        for (int x = word.x; x < word.x + word.w; ++x) sum += ink_of(image, x, y, background);
        if (sum > most) {
            most = sum;
            middle = y;
        }
    }
    float height = row_ink(middle);
    for (int y = middle - 1; y >= 0 && row_ink(y) > 0.02f; --y) height += row_ink(y);
    for (int y = middle + 1; y < image.height && row_ink(y) > 0.02f; ++y) height += row_ink(y);
    return height;
}

class WindowScripts : public XvfbSuite {
protected:
    void write_config(const Json& config) { peers::write_file(m_home.path() / "config.json", json_dump(config)); }
    void write_games(const Json& games) { peers::write_file(m_home.path() / "games.json", json_dump(games)); }

    // The screenshot mode's picture of a page; the PNG is kept beside the test's output.
    RgbaImage shot(const std::string& page) {
        const auto path = m_out.path() / "window.png";
        Exit exit = run_program(kProgram, {"--port", "0"},
                                program_env(s_xvfb->name(), m_home.path(),
                                            {{"QUORREL_SHOT", path.string()}, {"QUORREL_PAGE", page}}),
                                120s);
        EXPECT_EQ(exit.code, 0) << exit.err;
        m_err = exit.err;
        std::string png = peers::read_whole_file(path);
        auto image = decode_png_rgba(reinterpret_cast<const unsigned char*>(png.data()), png.size());
        return image ? *image : RgbaImage{};
    }

    // The words of the last picture that start with `text` (letter case counts). The recogniser
    // may cut a widely spaced word in two ("AUTOMATI ONS"): a prefix is enough to measure.
    std::vector<OcrWord> words(const std::string& text) {
        WindowDriver driver(kProgram, s_xvfb->name());
        std::vector<OcrWord> found;
        for (const auto& w : driver.read_words(m_out.path() / "window.png"))
            if (w.text.starts_with(text)) found.push_back(w);
        return found;
    }

    // The Automations page with the scene, the channel and (when given) the game name set to
    // these texts, and to the marker alone: the lines where the two pictures differ, in the second.
    std::vector<ChangedLine> lines_of(const std::string& scene, const std::string& channel,
                                      const std::optional<std::string>& game, RgbaImage& image) {
        auto configure = [&](const std::string& scene_text, const std::string& channel_text,
                             const std::string& game_text) {
            write_config(Json{{"obs", Json{{"enabled", false}}},
                              {"plugins", Json{{"detect", Json{{"enabled", game.has_value()}}},
                                               {"automations", Json{{"enabled", true}, {"brbScene", scene_text}}},
                                               {"chatbot", Json{{"channel", channel_text}}}}}});
            write_games(Json{{"quorrelscriptsgame", game_text}});
        };
        auto running = game ? std::make_unique<peers::FakeProgram>(m_home.path() / "programs" / "quorrelscriptsgame")
                            : nullptr;
        configure(kMarker, kMarker, kMarker);
        RgbaImage before = shot("automations");
        configure(scene, channel, game.value_or(kMarker));
        image = shot("automations");
        if (before.width != image.width || before.height != image.height) return {};
        return changed_lines(before, image);
    }

    // A stand-in game under a name no other test uses, found by game detection at start.
    std::unique_ptr<peers::FakeProgram> start_game(const std::string& exe, const std::string& name) {
        write_games(Json{{exe, name}});
        return std::make_unique<peers::FakeProgram>(m_home.path() / "programs" / exe);
    }

    peers::TempFolder m_home{"home"};
    peers::TempFolder m_out{"shot"};
    std::string m_err;
};

// Whether some installed font has `text`'s character, as the desktop's font matching sees it.
bool font_installed_for(const std::string& hex) {
    Exit listed = run_program("/usr/bin/fc-list", {":charset=" + hex, "file"}, {}, 30s);
    return listed.code == 0 && !listed.out.empty();
}

}  // namespace

TEST_F(WindowScripts, EveryScriptIsDrawnWithItsOwnGlyphs) {
    // The fonts scripts/setup.sh installs: without them this test proves nothing.
    ASSERT_TRUE(font_installed_for("6f22")) << "no CJK font installed (scripts/setup.sh installs one)";
    ASSERT_TRUE(font_installed_for("2615")) << "no emoji or symbol font installed (scripts/setup.sh installs one)";
    RgbaImage image;
    // A field shows as much of its text as fits: the scene and the channel take half each.
    const std::vector<std::string> first(kGlyphs.begin(), kGlyphs.begin() + 6);
    const std::vector<std::string> second(kGlyphs.begin() + 6, kGlyphs.end());
    const std::vector<ChangedLine> lines = lines_of(spaced(first), spaced(second), spaced(kGlyphs), image);
    // The top bar's game name (upper-cased), the scene field and the channel field.
    ASSERT_EQ(lines.size(), 3u) << m_err;
    const std::vector<std::string>* shown[] = {&kGlyphs, &first, &second};
    for (size_t n = 0; n < lines.size(); ++n) {
        const ChangedLine& line = lines[n];
        const std::vector<std::string>& wanted = *shown[n];
        const std::string where = "the line at y " + std::to_string(line.top);
        std::vector<Ink> glyphs = glyphs_on(image, line, 2 + wanted.size());
        ASSERT_EQ(glyphs.size(), 2 + wanted.size()) << where;
        const Ink& question = glyphs[0];
        const Ink& box = glyphs[1];
        EXPECT_FALSE(alike(question, box)) << where << ": the box must look unlike \"?\"";
        for (size_t i = 0; i < wanted.size(); ++i) {
            const Ink& g = glyphs[2 + i];
            EXPECT_FALSE(alike(g, question)) << where << ": " << wanted[i] << " is drawn as \"?\"";
            EXPECT_FALSE(alike(g, box)) << where << ": " << wanted[i] << " is drawn as the missing-glyph box";
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(alike(g, glyphs[2 + j])) << where << ": " << wanted[i] << " looks like " << wanted[j];
        }
    }
    EXPECT_NE(m_err.find("no installed font has U+0378; it is drawn as a box"), std::string::npos) << m_err;
    EXPECT_EQ(m_err.find("U+6F22"), std::string::npos) << m_err;
}

// The check above must be able to fail: glyphs drawn as "?" and as the box are found as such.
TEST_F(WindowScripts, QuestionMarksAndBoxesAreTold) {
    RgbaImage image;
    const std::string line = kMarker + "   ?   \u0378   ?   \u0378   \u0379";
    const std::vector<ChangedLine> lines = lines_of(line, line, std::nullopt, image);
    ASSERT_EQ(lines.size(), 2u) << m_err;
    for (const ChangedLine& line : lines) {
        std::vector<Ink> glyphs = glyphs_on(image, line, 5);
        ASSERT_EQ(glyphs.size(), 5u);
        EXPECT_FALSE(alike(glyphs[0], glyphs[1]));
        EXPECT_TRUE(alike(glyphs[2], glyphs[0])) << "a \"?\" further along is still a \"?\"";
        EXPECT_TRUE(alike(glyphs[3], glyphs[1])) << "a box further along is still a box";
        EXPECT_TRUE(alike(glyphs[4], glyphs[1])) << "every character no font has is the same box";
    }
    // Each is said once, however often it is drawn.
    const std::string said = "no installed font has U+0378";
    const size_t first = m_err.find(said);
    EXPECT_NE(first, std::string::npos) << m_err;
    EXPECT_EQ(m_err.find(said, first + 1), std::string::npos) << m_err;
}

// The top bar's second line is "display" text at 26 points for a game and 24 for "Nothing
// detected"; the page title beside it is "display" 30. Capitals scale with the size.
TEST_F(WindowScripts, TheTopBarsStatusTextHasItsOwnSizes) {
    struct Case {
        const char* word;
        float points;
    };
    for (const Case c : {Case{"HELD", 26}, Case{"NOTHING", 24}}) {
        const bool game = std::string(c.word) == "HELD";
        write_config(Json{{"obs", Json{{"enabled", false}}}, {"uiScale", 1.5},
                          {"plugins", Json{{"detect", Json{{"enabled", game}}}}}});
        auto running = game ? start_game("quorrelsizesgame", "Held Mine") : nullptr;
        RgbaImage image = shot("automations");
        ASSERT_EQ(image.width, 1280);
        std::vector<OcrWord> status = words(c.word);
        ASSERT_EQ(status.size(), 1u) << c.word << m_err;
        // The page title stands at the page's top left, inside its margins of 28 points (the
        // recogniser does not always read its spaced capitals as one word).
        const OcrWord t{static_cast<int>(std::ceil((248 + 28) * 1.5f)), static_cast<int>(std::ceil((80 + 28) * 1.5f)),
                        200, 50, "AUTOMATIONS"};
        const Rgb bg = pixel_at(image, t.x - 4, t.y + t.h / 2);
        const float ratio = cap_height(image, status[0], bg) / cap_height(image, t, bg);
        EXPECT_NEAR(ratio, c.points / 30.0f, 0.025f) << c.word << ": capitals " << ratio << " of the title's";
    }
}

// More distinct characters on screen than the font atlas holds, as a long scene name and channel
// in CJK: the window says so once, builds the atlas in its first frames only and then draws on
// without building it (it used to build it again every second for as long as the text stayed, and
// the screenshot mode, which waits for the atlas, would have waited for its time limit).
TEST_F(WindowScripts, ThousandsOfDistinctCharactersOnScreenSettleTheAtlas) {
    ASSERT_TRUE(font_installed_for("4e00")) << "no CJK font installed (scripts/setup.sh installs one)";
    std::string scene, channel;
    for (char32_t c = 0x4E00; c < 0x4E00 + 2700; ++c) utf8_append(scene, c);
    for (char32_t c = 0x6000; c < 0x6000 + 300; ++c) utf8_append(channel, c);
    write_config(Json{{"obs", Json{{"enabled", false}}},
                      {"plugins", Json{{"automations", Json{{"enabled", true}, {"brbScene", scene}}},
                                       {"chatbot", Json{{"channel", channel}}}}}});
    RgbaImage image = shot("automations");
    ASSERT_GT(image.width, 0) << m_err;

    const std::string said = "window: more characters are on screen than the font atlas holds";
    const size_t first = m_err.find(said);
    EXPECT_NE(first, std::string::npos) << m_err;
    EXPECT_EQ(m_err.find(said, first + 1), std::string::npos) << "said once: " << m_err;

    // The screenshot mode's report on the atlas as it closes.
    unsigned long frames = 0, builds = 0, last = 0;
    bool read = false;
    for (size_t at = m_err.find("window: "); at != std::string::npos; at = m_err.find("window: ", at + 1))
        read = read || std::sscanf(m_err.c_str() + at,
                                   "window: %lu frames drawn; the font atlas was built %lu times, the last time "
                                   "for frame %lu",
                                   &frames, &builds, &last) == 3;
    ASSERT_TRUE(read) << m_err;
    // The body font, the sizes the pages ask for, then the characters drawn in them.
    EXPECT_LE(builds, 4u) << m_err;
    EXPECT_LE(last, 6u) << m_err;
    EXPECT_GE(frames, last + 1) << "frames went on without a build: " << m_err;
}
