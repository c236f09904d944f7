#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "ui/glyph_demand.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

bool holds(const GlyphDemand& d, char32_t c) {
    const auto wanted = d.wanted();
    return std::binary_search(wanted.begin(), wanted.end(), c);
}

// A demand whose first build has taken place: nothing is pending.
GlyphDemand settled(GlyphDemand::Clock::time_point now) {
    GlyphDemand d;
    d.built(now);
    return d;
}

}  // namespace

TEST(GlyphDemand, PrintableAsciiIsHeldFromTheStartAndAsksForNothing) {
    const auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    EXPECT_TRUE(d.note_text("Hello, world! ~{}").empty());
    EXPECT_FALSE(d.pending());
    EXPECT_TRUE(holds(d, 'A'));
    EXPECT_TRUE(holds(d, 0x2026)) << "the toolkit's ellipsis";
    EXPECT_EQ(d.size(), 0u);
}

TEST(GlyphDemand, ACharacterMetForTheFirstTimeAsksForOneRebuild) {
    const auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    d.note_text("Перерыв Ωμέγα 漢字 ✓ ☕");
    EXPECT_TRUE(d.pending());
    for (char32_t c : {U'П', U'Ω', U'έ', U'漢', U'字', U'✓', U'☕'}) EXPECT_TRUE(holds(d, c)) << int(c);
    EXPECT_TRUE(d.may_rebuild(now));
    d.built(now);
    EXPECT_FALSE(d.pending());
    // Seen again, frame after frame: nothing new.
    d.note_text("Перерыв Ωμέγα 漢字 ✓ ☕");
    EXPECT_FALSE(d.pending());
    EXPECT_FALSE(d.may_rebuild(now + 10s));
}

TEST(GlyphDemand, ControlAndReplacementCharactersAskForNothing) {
    GlyphDemand d = settled(GlyphDemand::Clock::now());
    d.note_text("\t\n\x7F\xC2\x85\xEF\xBF\xBD\xFF");  // tab, line break, DEL, NEL, U+FFFD, a bad byte
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(d.size(), 0u);
}

TEST(GlyphDemand, ACharacterNoFontHasIsGivenUpForGood) {
    const auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    d.note(0x0378);
    ASSERT_TRUE(d.pending());
    d.give_up(0x0378);
    EXPECT_FALSE(holds(d, 0x0378));
    EXPECT_TRUE(d.given_up(0x0378));
    d.built(now);
    EXPECT_EQ(d.note(0x0378), GlyphDemand::Seen::Known);
    EXPECT_FALSE(d.pending()) << "a given-up character must not rebuild the atlas every frame";
}

TEST(GlyphDemand, CharactersAboveTheToolkitsSixteenBitsAreReportedOnceAndNeverBuilt) {
    GlyphDemand d = settled(GlyphDemand::Clock::now());
    EXPECT_EQ(d.note_text("\xF0\x9F\x8E\xAE and \xF0\x9F\x8E\xAE"), std::vector<char32_t>{U'\U0001F3AE'});
    EXPECT_TRUE(d.note_text("\xF0\x9F\x8E\xAE").empty());
    EXPECT_FALSE(d.pending());
    EXPECT_FALSE(holds(d, 0xF3AE)) << "never folded into the plane's own characters";
}

TEST(GlyphDemand, AFloodOfCharactersNeverGrowsTheSetPastItsBound) {
    const auto now = GlyphDemand::Clock::now();
    GlyphDemand d = settled(now);
    for (char32_t c = 0x4E00; c < 0x4E00 + 3 * GlyphDemand::kMaxGlyphs; ++c) {
        d.note(c);
        ASSERT_LE(d.size(), GlyphDemand::kMaxGlyphs);
    }
    // What was met last is held; the oldest is not.
    EXPECT_TRUE(holds(d, 0x4E00 + 3 * GlyphDemand::kMaxGlyphs - 1));
    EXPECT_FALSE(holds(d, 0x4E00));
    EXPECT_TRUE(holds(d, 'a')) << "ASCII stays";
}

TEST(GlyphDemand, RebuildsComeInABurstAndThenOnePerRefill) {
    auto now = GlyphDemand::Clock::now();
    GlyphDemand d;
    char32_t next = 0x4E00;
    int rebuilt = 0;
    // A new character every frame at 30 frames a second, for three seconds.
    for (int frame = 0; frame < 90; ++frame, now += 33ms) {
        d.note(next++);
        if (d.may_rebuild(now)) {
            d.built(now);
            ++rebuilt;
        }
    }
    EXPECT_GE(rebuilt, GlyphDemand::kBurst);
    EXPECT_LE(rebuilt, GlyphDemand::kBurst + 3) << "not every frame";
    // Waiting: how long until the next may run.
    d.note(next++);
    if (!d.may_rebuild(now)) {
        const auto wait = d.wait(now);
        EXPECT_GT(wait, GlyphDemand::Clock::duration::zero());
        EXPECT_LE(wait, GlyphDemand::kRefill);
        EXPECT_TRUE(d.may_rebuild(now + wait));
    }
}
