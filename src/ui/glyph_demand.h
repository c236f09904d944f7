#pragma once
// Which characters the font atlas must hold, learnt from the text the window draws. The atlas
// holds only what is drawn (plus printable ASCII), so a rarely seen script costs nothing until it
// shows up; a character met for the first time asks for a rebuild between frames. Both the number
// of characters and the rate of rebuilds are bounded: a flood of new characters (a chat in a
// script with thousands of them) can neither grow the atlas without limit nor rebuild it every
// frame.
#include <bitset>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quorrel {

class GlyphDemand {
public:
    using Clock = std::chrono::steady_clock;
    // Characters held beyond printable ASCII; past it, the set starts again from what is drawn now.
    static constexpr std::size_t kMaxGlyphs = 2048;
    // Rebuilds come from a bucket of this many, refilled by one every kRefill.
    static constexpr int kBurst = 4;
    static constexpr Clock::duration kRefill = std::chrono::seconds(1);

    enum class Seen { Known, New, BeyondToolkit };

    GlyphDemand();

    // One character met in drawn text. BeyondToolkit (once per character) for a character above
    // U+FFFF: the toolkit holds characters in 16 bits and draws those as the box.
    Seen note(char32_t code_point);
    // Every character of a UTF-8 text; returns the characters beyond the toolkit seen first now.
    std::vector<char32_t> note_text(std::string_view text);

    // A character no installed font has: drawn as the box, never asked for again.
    void give_up(char32_t code_point);
    bool given_up(char32_t code_point) const;

    // The characters the next build holds, in ascending order.
    std::vector<char32_t> wanted() const;
    bool pending() const { return m_pending; }
    // Asks for a rebuild for another reason (a font size first asked for).
    void ask_rebuild() { m_pending = true; }

    // Whether a rebuild may run now, and how long until one may.
    bool may_rebuild(Clock::time_point now);
    Clock::duration wait(Clock::time_point now);
    // A build took place: what was pending is held now.
    void built(Clock::time_point now);

    std::size_t size() const { return m_count; }

private:
    void refill(Clock::time_point now);

    std::bitset<0x10000> m_wanted;
    std::bitset<0x10000> m_given_up;
    std::bitset<0x10000> m_beyond_reported;  // by the low 16 bits: a report is only ever a log line
    std::size_t m_count = 0;
    bool m_pending = true;
    int m_tokens = kBurst;
    Clock::time_point m_refilled{};
    bool m_started = false;
};

}  // namespace quorrel
