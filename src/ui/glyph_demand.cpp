/*
 * Tracks which glyphs the font atlas must hold, where a glyph is a character in one font, packed
 * as the font number above the character's 16 bits. During a frame, note, note_text and favour
 * record each drawn glyph once in m_frame_order, along with its smallest text index and whether it
 * is favoured. end_frame then updates how long each glyph has stayed on screen; if any drawn glyph
 * is not held, choose rebuilds m_held and sets m_pending. wanted and wanted_anywhere read m_held
 * for the next build, while may_rebuild, wait and built spend tokens from a bucket that refill
 * tops up over time.
 */
#include "ui/glyph_demand.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "text/utf8.h"

namespace quorrel {

namespace {

// Always held: printable ASCII, and the ellipsis the toolkit shortens text with.
bool is_base(char32_t c) { return (c >= 0x20 && c <= 0x7E) || c == 0x2026; }

// Control characters and the replacement character (drawn as the box) have no glyph to find.
bool has_no_glyph(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == kReplacementChar; }

// Same set as is_base, in ascending order. wanted starts from it, so every font's list holds these
// even when m_held has nothing in that font.
std::vector<char32_t> base_characters() {
    std::vector<char32_t> out;
    for (char32_t c = 0x20; c <= 0x7E; ++c) out.push_back(c);
    out.push_back(0x2026);
    return out;
}

}  // namespace

GlyphDemand::GlyphDemand() {
    m_held.reserve(kMaxGlyphs);
    m_frame_index.reserve(kMaxGlyphs);
}

bool GlyphDemand::needs_glyph(int font, char32_t c) const {
    // The font is checked last; a negative font, or one of 64 or more, is never tracked, and note
    // reports it as Known.
    return c <= 0xFFFF && !is_base(c) && !has_no_glyph(c) && !m_given_up.test(c) && font >= 0 && font < kMaxFonts;
}

GlyphDemand::Seen GlyphDemand::note(int font, char32_t c, std::size_t index) {
    if (c > 0xFFFF) {
        // The bit is picked by the low 16 bits and the font is not looked at: U+1F600 and U+2F600
        // share one bit, so only the first of them to appear is reported.
        if (m_beyond_reported.test(c & 0xFFFF)) return Seen::Known;
        m_beyond_reported.set(c & 0xFFFF);
        return Seen::BeyondToolkit;
    }
    if (!needs_glyph(font, c)) return Seen::Known;
    // Example: font 3 and U+00E9 make 0x000300E9. wanted and give_up take the parts back with >>
    // 16 and & 0xFFFF.
    const Glyph glyph = (static_cast<Glyph>(font) << 16) | static_cast<Glyph>(c);
    // The first sight of the glyph this frame appends it to the drawing order. A later sight only
    // lowers the recorded index, so the position nearest to a text's start wins.
    auto [seen, first] = m_frame_index.try_emplace(glyph, index);
    if (first)
        m_frame_order.push_back(glyph);
    else
        seen->second = std::min(seen->second, index);
    // Every call returns New until a build holds the glyph, not only the first call in a frame.
    return m_held.contains(glyph) ? Seen::Known : Seen::New;
}

std::vector<char32_t> GlyphDemand::note_text(int font, std::string_view text) {
    std::vector<char32_t> beyond;
    // index counts decoded characters, not bytes.
    for (std::size_t index = 0; !text.empty(); ++index) {
        const Utf8Step step = utf8_decode_next(text);
        text.remove_prefix(step.length);
        if (note(font, step.code_point, index) == Seen::BeyondToolkit) beyond.push_back(step.code_point);
    }
    return beyond;
}

void GlyphDemand::favour(int font, char32_t c) {
    if (!needs_glyph(font, c)) return;
    // A favoured glyph that was never noted gets the largest index, so it ranks after noted glyphs
    // that tie with it on the other keys.
    const Glyph glyph = (static_cast<Glyph>(font) << 16) | static_cast<Glyph>(c);
    // Drawn in this frame, whether or not its text was noted (it is, as a rule).
    if (m_frame_index.try_emplace(glyph, std::numeric_limits<std::size_t>::max()).second)
        m_frame_order.push_back(glyph);
    m_frame_favoured.insert(glyph);
}

void GlyphDemand::end_frame() {
    // The frame number rises first, so glyphs first seen now get a since value larger than any
    // existing one.
    ++m_frame;
    m_next_on_screen.clear();
    bool lacking = false;
    for (Glyph glyph : m_frame_order) {
        auto shown = m_on_screen.find(glyph);
        // A glyph drawn last frame keeps its start frame, and a newcomer starts now. Example: a
        // glyph drawn from frame 10 on keeps 10, while one first drawn in frame 15 gets 15 and
        // ranks ahead. Glyphs not drawn this frame drop out, because the next map holds only
        // m_frame_order.
        m_next_on_screen.emplace(glyph, shown != m_on_screen.end() ? shown->second : m_frame);
        if (auto it = m_held.find(glyph); it != m_held.end())
            it->second = m_frame;
        else
            lacking = true;
    }
    // Swapped before choose, which looks up every drawn glyph in m_on_screen with at().
    m_on_screen.swap(m_next_on_screen);
    if (m_frame_order.size() > kMaxGlyphs) m_overflowed = true;
    // choose reads this frame's order, indexes and favoured set, so they are cleared only after it
    // runs.
    if (lacking) choose();
    m_frame_index.clear();
    m_frame_order.clear();
    m_frame_favoured.clear();
}

void GlyphDemand::choose() {
    std::unordered_map<Glyph, std::uint64_t> next;
    next.reserve(kMaxGlyphs);
    if (m_frame_order.size() > kMaxGlyphs) {
        // More than fits: what the user looks at closely, then what came on screen most recently,
        // then what stands nearer the start of its text, then drawing order (a stable sort).
        struct Rank {
            bool favoured;
            std::uint64_t since;
            std::size_t index;
            Glyph glyph;
        };
        std::vector<Rank> ranks;
        ranks.reserve(m_frame_order.size());
        for (Glyph glyph : m_frame_order)
            ranks.push_back({m_frame_favoured.contains(glyph), m_on_screen.at(glyph), m_frame_index.at(glyph), glyph});
        std::stable_sort(ranks.begin(), ranks.end(), [](const Rank& a, const Rank& b) {
            if (a.favoured != b.favoured) return a.favoured;
            if (a.since != b.since) return a.since > b.since;
            return a.index < b.index;
        });
        std::vector<Glyph> ranked;
        ranked.reserve(kMaxGlyphs);
        // ranks has more than kMaxGlyphs entries here; only the first kMaxGlyphs are kept.
        for (std::size_t i = 0; i < kMaxGlyphs; ++i) ranked.push_back(ranks[i].glyph);
        // Already held: another build would only trade glyphs this frame drew for others.
        if (std::all_of(ranked.begin(), ranked.end(), [this](Glyph g) { return m_held.contains(g); })) return;
        // Glyphs held before but outside the top ranks are dropped from the next build.
        for (Glyph glyph : ranked) next.emplace(glyph, m_frame);
    } else {
        for (Glyph glyph : m_frame_order) next.emplace(glyph, m_frame);
        // Room left keeps glyphs drawn before, the most recently drawn first: text that comes back
        // (another page, a scrolled list) needs no rebuild.
        std::vector<std::pair<std::uint64_t, Glyph>> earlier;
        for (const auto& [glyph, frame] : m_held)
            if (!next.contains(glyph)) earlier.emplace_back(frame, glyph);
        std::sort(earlier.begin(), earlier.end(), [](const auto& a, const auto& b) {
            // Ties on frame fall back to the glyph value, so the choice does not depend on the
            // map's iteration order.
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        for (const auto& [frame, glyph] : earlier) {
            if (next.size() >= kMaxGlyphs) break;
            // Keeps its old frame, so its age carries into later choices.
            next.emplace(glyph, frame);
        }
    }
    m_held = std::move(next);
    // Reached only when m_held was replaced. An overflow whose top ranks are all already held
    // returns before this and asks for nothing.
    m_pending = true;
}

void GlyphDemand::give_up(char32_t c) {
    if (c > 0xFFFF || m_given_up.test(c)) return;
    m_given_up.set(c);
    // Removes the character from every font: a glyph held in fonts 1 and 2 leaves both.
    std::erase_if(m_held, [c](const auto& entry) { return (entry.first & 0xFFFF) == c; });
}

bool GlyphDemand::given_up(char32_t c) const { return c <= 0xFFFF && m_given_up.test(c); }

std::vector<char32_t> GlyphDemand::wanted(int font) const {
    std::vector<char32_t> out = base_characters();
    for (const auto& [glyph, frame] : m_held)
        if (static_cast<int>(glyph >> 16) == font) out.push_back(glyph & 0xFFFF);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<char32_t> GlyphDemand::wanted_anywhere() const {
    std::vector<char32_t> out;
    out.reserve(m_held.size());
    for (const auto& [glyph, frame] : m_held) out.push_back(glyph & 0xFFFF);
    std::sort(out.begin(), out.end());
    // A character held in several fonts appears once.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void GlyphDemand::refill(Clock::time_point now) {
    if (!m_started) {
        m_started = true;
        m_refilled = now;
        // The first call only starts the clock; the bucket already starts full at kBurst.
        return;
    }
    while (m_tokens < kBurst && now - m_refilled >= kRefill) {
        ++m_tokens;
        // Advances by whole periods and keeps the remainder. Example: with 0 tokens, last refill
        // at 0 s and now 2.5 s, this gives 2 tokens and a refill time of 2 s.
        m_refilled += kRefill;
    }
    // A full bucket restarts the period now, so idle time beyond kBurst periods is not banked.
    if (m_tokens == kBurst) m_refilled = now;
}

bool GlyphDemand::may_rebuild(Clock::time_point now) {
    refill(now);
    return m_pending && m_tokens > 0;
}

GlyphDemand::Clock::duration GlyphDemand::wait(Clock::time_point now) {
    refill(now);
    if (m_tokens > 0) return Clock::duration::zero();
    // Example: with no tokens, last refill at 0 s and now 0.3 s, the wait is 0.7 s.
    return kRefill - (now - m_refilled);
}

void GlyphDemand::built(Clock::time_point now) {
    refill(now);
    // Even a build with no token left clears m_pending.
    if (m_tokens > 0) --m_tokens;
    m_pending = false;
}

}  // namespace quorrel
