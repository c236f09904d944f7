#pragma once
// Which glyphs the font atlas must hold, learnt from the text the window draws. The atlas holds
// only what is drawn (plus printable ASCII), and only in the fonts that drew it: a character shown
// in body text is built at body size, not at every size of every family. So a rarely seen script
// costs nothing until it shows up, and a character met for the first time asks for a rebuild
// between frames.
//
// Both the number of glyphs and the rate of rebuilds are bounded. When one frame draws more
// glyphs than the atlas may hold, the atlas keeps first the characters the user is looking at
// closely (the focused text field's, around its cursor: a long field scrolled to its end shows
// its end), then the ones that came on screen most recently (text that just appeared: a new chat
// line, a new event), then those nearest the start of their text (the toolkit reports a text
// field's whole text, of which a long one shows only its start when it is not focused), then
// those drawn first, up to the bound; the rest are drawn as boxes. A screen that does not change
// gets the same answer every frame, so no rebuild is asked for again until the text on screen,
// or the focused field's cursor, moves.
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorrel {

class GlyphDemand {
public:
    using Clock = std::chrono::steady_clock;
    // Glyphs held beyond printable ASCII, over all fonts together (a character drawn at two sizes
    // is two glyphs). About a screen full of distinct body text, and what keeps the atlas of the
    // largest sizes within a few MiB.
    static constexpr std::size_t kMaxGlyphs = 2048;
    // Fonts are told apart by a number below this (a family at one size).
    static constexpr int kMaxFonts = 64;
    // Rebuilds come from a bucket of this many, refilled by one every kRefill.
    static constexpr int kBurst = 4;
    static constexpr Clock::duration kRefill = std::chrono::seconds(1);

    enum class Seen { Known, New, BeyondToolkit };

    GlyphDemand();

    // One character drawn in font `font` during the current frame, `index` characters into its
    // text. New: the atlas does not hold it in that font. BeyondToolkit (once per character) for a
    // character above U+FFFF: the toolkit holds characters in 16 bits and draws those as the box.
    Seen note(int font, char32_t code_point, std::size_t index = 0);
    // Every character of a UTF-8 text; returns the characters beyond the toolkit seen first now.
    std::vector<char32_t> note_text(int font, std::string_view text);
    // A character of the current frame that the user is looking at closely, drawn in `font`:
    // held before every other one when the frame draws more than the atlas may hold.
    void favour(int font, char32_t code_point);

    // The frame is drawn: the glyphs it drew that the atlas lacks are wanted for the next build,
    // within the bound.
    void end_frame();
    // Whether some frame drew more glyphs than the atlas may hold (the rest were boxes).
    bool overflowed() const { return m_overflowed; }

    // A character no installed font has: drawn as the box, never asked for again.
    void give_up(char32_t code_point);
    bool given_up(char32_t code_point) const;

    // The characters the next build holds in `font`, in ascending order (printable ASCII too).
    std::vector<char32_t> wanted(int font) const;
    // Every character the next build holds in some font beyond printable ASCII, ascending.
    std::vector<char32_t> wanted_anywhere() const;
    bool pending() const { return m_pending; }
    // Asks for a rebuild for another reason (a font size first asked for).
    void ask_rebuild() { m_pending = true; }

    // Whether a rebuild may run now, and how long until one may.
    bool may_rebuild(Clock::time_point now);
    Clock::duration wait(Clock::time_point now);
    // A build took place: what was pending is held now.
    void built(Clock::time_point now);

    // Glyphs held (or wanted by the next build) beyond printable ASCII.
    std::size_t size() const { return m_held.size(); }

private:
    using Glyph = std::uint32_t;  // the font number above the 16 bits of the character
    void refill(Clock::time_point now);
    void choose();
    // Whether `c` in `font` is a glyph the atlas holds only when asked (not ASCII, not a control
    // character, not given up, within the toolkit's 16 bits and the known fonts).
    bool needs_glyph(int font, char32_t c) const;

    // Each glyph held with the frame that last drew it.
    std::unordered_map<Glyph, std::uint64_t> m_held;
    // The last frame's glyphs, each with the frame since which it has been drawn in every frame.
    std::unordered_map<Glyph, std::uint64_t> m_on_screen;
    std::unordered_map<Glyph, std::uint64_t> m_next_on_screen;
    // The current frame's glyphs beyond the base, each once, in drawing order, and the nearest to
    // the start of a text that each was drawn.
    std::unordered_map<Glyph, std::size_t> m_frame_index;
    std::vector<Glyph> m_frame_order;
    std::unordered_set<Glyph> m_frame_favoured;
    std::uint64_t m_frame = 0;
    std::bitset<0x10000> m_given_up;
    std::bitset<0x10000> m_beyond_reported;  // by the low 16 bits: a report is only ever a log line
    bool m_overflowed = false;
    bool m_pending = true;
    int m_tokens = kBurst;
    Clock::time_point m_refilled{};
    bool m_started = false;
};

}  // namespace quorrel
