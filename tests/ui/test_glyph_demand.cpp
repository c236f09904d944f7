#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "text/utf8.h"
#include "ui/glyph_demand.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

constexpr int kBody = 0;
constexpr int kHeading = 5;

bool holds(const GlyphDemand& d, int font, char32_t c) {
    const auto wanted = d.wanted(font);
    return std::binary_search(wanted.begin(), wanted.end(), c);
}

// A demand whose first build has taken place: nothing is pending.
GlyphDemand settled(GlyphDemand::Clock::time_point now) {
    GlyphDemand d;
    d.built(now);
    return d;
}

// One frame that draws `text` in `font`.
void frame(GlyphDemand& d, const std::string& text, int font = kBody) {
    d.note_text(font, text);
    d.end_frame();
}

// `count` distinct CJK ideographs from `first` on, as UTF-8.
std::string ideographs(char32_t first, std::size_t count) {
    std::string text;
    for (char32_t c = first; c < first + count; ++c) utf8_append(text, c);
    return text;
}

std::string one(char32_t c) {
    std::string text;
    utf8_append(text, c);
    return text;
}

}  // namespace

TEST(GlyphDemand, PrintableAsciiIsHeldFromTheStartAndAsksForNothing) {
    const auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    frame(d, "Hello, world! ~{}");
    EXPECT_FALSE(d.pending());
    for (int font : {kBody, kHeading}) {
        EXPECT_TRUE(holds(d, font, 'A'));
        EXPECT_TRUE(holds(d, font, 0x2026)) << "the toolkit's ellipsis";
    }
    EXPECT_EQ(d.size(), 0u);
}

TEST(GlyphDemand, ACharacterDrawnForTheFirstTimeIsWantedOnlyInTheFontThatDrewIt) {
    const auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    const std::string text = "Перерыв Ωμέγα 漢字 ✓ ☕";
    EXPECT_EQ(d.note(kBody, U'漢'), GlyphDemand::Seen::New);
    d.note_text(kBody, text);
    d.note_text(kHeading, "Ω");
    EXPECT_FALSE(d.pending()) << "asked for when the frame is drawn, not in the middle of it";
    d.end_frame();
    EXPECT_TRUE(d.pending());
    for (char32_t c : {U'П', U'Ω', U'έ', U'漢', U'字', U'✓', U'☕'}) EXPECT_TRUE(holds(d, kBody, c)) << int(c);
    EXPECT_TRUE(holds(d, kHeading, U'Ω'));
    for (char32_t c : {U'П', U'漢', U'☕'}) EXPECT_FALSE(holds(d, kHeading, c)) << "not drawn in the heading font";
    EXPECT_EQ(d.wanted_anywhere().size(), 14u);
    EXPECT_TRUE(d.may_rebuild(now));
    d.built(now);
    EXPECT_FALSE(d.pending());
    // Drawn again, frame after frame: nothing new.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.note(kBody, U'漢'), GlyphDemand::Seen::Known);
        frame(d, text);
    }
    EXPECT_FALSE(d.pending());
    EXPECT_FALSE(d.may_rebuild(now + 10s));
    // The same character in another font is another glyph.
    frame(d, "漢", kHeading);
    EXPECT_TRUE(d.pending());
    EXPECT_TRUE(holds(d, kHeading, U'漢'));
}

TEST(GlyphDemand, ControlAndReplacementCharactersAskForNothing) {
    GlyphDemand d = settled(GlyphDemand::Clock::now());
    frame(d, "\t\n\x7F\xC2\x85\xEF\xBF\xBD\xFF");  // tab, line break, DEL, NEL, U+FFFD, a bad byte
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(d.size(), 0u);
}

TEST(GlyphDemand, ACharacterNoFontHasIsGivenUpForGood) {
    const auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    d.note(kBody, 0x0378);
    d.note(kHeading, 0x0378);
    d.end_frame();
    ASSERT_TRUE(d.pending());
    d.give_up(0x0378);
    EXPECT_FALSE(holds(d, kBody, 0x0378));
    EXPECT_FALSE(holds(d, kHeading, 0x0378));
    EXPECT_TRUE(d.given_up(0x0378));
    d.built(now);
    EXPECT_EQ(d.note(kBody, 0x0378), GlyphDemand::Seen::Known);
    d.end_frame();
    EXPECT_FALSE(d.pending()) << "a given-up character must not rebuild the atlas every frame";
}

TEST(GlyphDemand, CharactersAboveTheToolkitsSixteenBitsAreReportedOnceAndNeverBuilt) {
    GlyphDemand d = settled(GlyphDemand::Clock::now());
    EXPECT_EQ(d.note_text(kBody, "\xF0\x9F\x8E\xAE and \xF0\x9F\x8E\xAE"), std::vector<char32_t>{U'\U0001F3AE'});
    EXPECT_TRUE(d.note_text(kHeading, "\xF0\x9F\x8E\xAE").empty());
    d.end_frame();
    EXPECT_FALSE(d.pending());
    EXPECT_FALSE(holds(d, kBody, 0xF3AE)) << "never folded into the plane's own characters";
}

// More distinct characters on screen than the atlas may hold: one build, then nothing while the
// same text stays, however long (every frame used to find "new" characters and rebuild).
TEST(GlyphDemand, MoreCharactersOnScreenThanTheBoundSettleAfterOneBuild) {
    auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    const std::string scene = ideographs(0x4E00, 2700);
    const std::string channel = ideographs(0x6000, 300);
    int builds = 0;
    for (int i = 0; i < 40; ++i, now += 250ms) {
        d.note_text(kBody, scene);
        d.note_text(kHeading, channel);
        d.end_frame();
        if (d.may_rebuild(now)) {
            d.built(now);
            ++builds;
        }
    }
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(d.pending());
    EXPECT_TRUE(d.overflowed());
    EXPECT_EQ(d.size(), GlyphDemand::kMaxGlyphs);
    // The start of each text is held (a text field shows only the start of a long text): all of
    // the channel and the first 1,748 characters of the scene; the rest of the scene are boxes.
    EXPECT_TRUE(holds(d, kBody, 0x4E00));
    EXPECT_TRUE(holds(d, kBody, 0x4E00 + 1747));
    EXPECT_FALSE(holds(d, kBody, 0x4E00 + 1748));
    EXPECT_TRUE(holds(d, kHeading, 0x6000));
    EXPECT_TRUE(holds(d, kHeading, 0x6000 + 299));
    EXPECT_TRUE(holds(d, kBody, 'a')) << "ASCII stays";
}

// A change of the text on screen is built once: what just came on screen is held first.
TEST(GlyphDemand, NewTextOnAFullScreenIsBuiltOnceAndThenSettles) {
    auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    const std::string scene = ideographs(0x4E00, 3000);
    frame(d, scene);
    d.built(now);
    frame(d, scene);
    ASSERT_FALSE(d.pending());

    const std::string line = ideographs(0x8000, 20);
    for (int i = 0; i < 3; ++i, now += 2s) {
        frame(d, line + scene);
        if (i == 0) {
            ASSERT_TRUE(d.pending()) << "new text on screen";
            ASSERT_TRUE(d.may_rebuild(now));
            d.built(now);
        } else {
            EXPECT_FALSE(d.pending()) << "frame " << i;
        }
    }
    EXPECT_EQ(d.size(), GlyphDemand::kMaxGlyphs);
    EXPECT_TRUE(holds(d, kBody, 0x8000));
    EXPECT_TRUE(holds(d, kBody, 0x8000 + 19));
    // Room was made at the end of the old text, in drawing order.
    EXPECT_TRUE(holds(d, kBody, 0x4E00));
    EXPECT_FALSE(holds(d, kBody, 0x4E00 + GlyphDemand::kMaxGlyphs - 20));

    // When the screen shows only characters that were boxes, they are built.
    const std::string rest = ideographs(0x4E00 + 2500, 500);
    frame(d, rest);
    EXPECT_TRUE(d.pending());
    EXPECT_TRUE(holds(d, kBody, 0x4E00 + 2999));
}

// Glyphs that leave the screen stay while there is room, the most recently drawn longest.
TEST(GlyphDemand, AFloodOfCharactersKeepsTheMostRecentlyDrawnWithinTheBound) {
    auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    // Twelve event titles of twenty characters on screen, a new one in every frame, 10,000 in all.
    std::vector<std::string> titles;
    for (char32_t first = 0x4E00; first < 0x4E00 + 10000; first += 20) {
        titles.insert(titles.begin(), ideographs(first, 20));
        if (titles.size() > 12) titles.pop_back();
        for (const auto& title : titles) d.note_text(kBody, title);
        d.end_frame();
        ASSERT_LE(d.size(), GlyphDemand::kMaxGlyphs);
        if (first % 2000 == 0x4E00 % 2000) {
            for (const auto& title : titles) ASSERT_TRUE(holds(d, kBody, utf8_decode_next(title).code_point));
        }
        if (d.may_rebuild(now)) d.built(now);
        now += 25ms;
    }
    EXPECT_FALSE(d.overflowed());
    EXPECT_TRUE(holds(d, kBody, 0x4E00 + 10000 - 1));
    // The last 102 titles whole (2,040 characters), and 8 of the one before.
    EXPECT_TRUE(holds(d, kBody, 0x4E00 + 10000 - 2040)) << "drawn recently, kept";
    EXPECT_TRUE(holds(d, kBody, 0x4E00 + 10000 - 2060));
    EXPECT_FALSE(holds(d, kBody, 0x4E00 + 10000 - 2060 + 8));
    EXPECT_FALSE(holds(d, kBody, 0x4E00 + 10000 - 2061));
    EXPECT_FALSE(holds(d, kBody, 0x4E00));
}

// A long field scrolled to its end past the bound: the focused field's characters around its
// cursor are held first, so the end it shows is drawn, and stays drawn while the user types.
TEST(GlyphDemand, TheFocusedFieldsCharactersAroundItsCursorAreHeldFirst) {
    auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    std::u32string scene;
    for (char32_t c = 0x4E00; c < 0x4E00 + 2700; ++c) scene.push_back(c);
    const std::string channel = ideographs(0x6000, 300);
    // What the field shows around its cursor (the window favours this many on either side).
    constexpr std::size_t kAround = 100;
    auto draw = [&](std::optional<std::size_t> cursor) {
        std::string text;
        for (char32_t c : scene) utf8_append(text, c);
        d.note_text(kBody, text);
        d.note_text(kHeading, channel);
        if (cursor)
            for (std::size_t i = *cursor > kAround ? *cursor - kAround : 0;
                 i < std::min(scene.size(), *cursor + kAround); ++i)
                d.favour(kBody, scene[i]);
        d.end_frame();
    };
    // Unfocused: the start of the field is held, its end is boxes.
    draw(std::nullopt);
    d.built(now);
    ASSERT_TRUE(holds(d, kBody, 0x4E00));
    ASSERT_FALSE(holds(d, kBody, 0x4E00 + 2699));

    // Focused, then End: the cursor after the last character.
    int builds = 0;
    for (int i = 0; i < 20; ++i, now += 250ms) {
        draw(scene.size());
        if (d.may_rebuild(now)) {
            d.built(now);
            ++builds;
        }
    }
    EXPECT_EQ(builds, 1) << "built once for the cursor's place, then settled";
    EXPECT_EQ(d.size(), GlyphDemand::kMaxGlyphs);
    for (std::size_t i = scene.size() - kAround; i < scene.size(); ++i)
        ASSERT_TRUE(holds(d, kBody, scene[i])) << "the end the field shows, " << i;
    EXPECT_TRUE(holds(d, kBody, 0x4E00)) << "room left keeps the start of the field";
    EXPECT_FALSE(holds(d, kBody, 0x4E00 + 1700)) << "made room for the end";
    EXPECT_TRUE(holds(d, kHeading, 0x6000 + 299)) << "and the rest of the screen as before";

    // Typing at the end: each new character is drawn, and what the field shows stays held.
    for (char32_t typed = 0x9000; typed < 0x9000 + 5; ++typed, now += 1s) {
        scene.push_back(typed);
        draw(scene.size());
        ASSERT_TRUE(d.pending());
        ASSERT_TRUE(d.may_rebuild(now));
        d.built(now);
        EXPECT_TRUE(holds(d, kBody, typed));
        EXPECT_TRUE(holds(d, kBody, 0x4E00 + 2699));
        EXPECT_TRUE(holds(d, kBody, scene[scene.size() - kAround]));
    }

    // The focus gone, the field shows its start again, which is held first once more.
    draw(std::nullopt);
    EXPECT_TRUE(d.pending());
    EXPECT_TRUE(holds(d, kBody, 0x4E00 + 1700));
}

TEST(GlyphDemand, FavouringAsksForNothingBeyondWhatNeedsAGlyph) {
    GlyphDemand d = settled(GlyphDemand::Clock::now());
    for (char32_t c : {U'a', U'\n', char32_t(0xFFFD), char32_t(0x1F3AE)}) d.favour(kBody, c);
    d.favour(-1, U'漢');
    d.favour(GlyphDemand::kMaxFonts, U'漢');
    d.end_frame();
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(d.size(), 0u);
    d.favour(kBody, U'漢');
    d.end_frame();
    EXPECT_TRUE(d.pending()) << "a favoured character is drawn, even when its text was not noted";
    EXPECT_TRUE(holds(d, kBody, U'漢'));
}

TEST(GlyphDemand, RebuildsComeInABurstAndThenOnePerRefill) {
    auto now = GlyphDemand::Clock::now();
    GlyphDemand d;
    char32_t next = 0x4E00;
    int rebuilt = 0;
    // A new character every frame at 30 frames a second, for three seconds.
    for (int i = 0; i < 90; ++i, now += 33ms) {
        frame(d, one(next++));
        if (d.may_rebuild(now)) {
            d.built(now);
            ++rebuilt;
        }
    }
    EXPECT_GE(rebuilt, GlyphDemand::kBurst);
    EXPECT_LE(rebuilt, GlyphDemand::kBurst + 3) << "not every frame";
    // Waiting: how long until the next may run.
    frame(d, one(next++));
    if (!d.may_rebuild(now)) {
        const auto wait = d.wait(now);
        EXPECT_GT(wait, GlyphDemand::Clock::duration::zero());
        EXPECT_LE(wait, GlyphDemand::kRefill);
        EXPECT_TRUE(d.may_rebuild(now + wait));
    }
}
