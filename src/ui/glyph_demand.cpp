#include "ui/glyph_demand.h"

#include "text/utf8.h"

namespace quorrel {

namespace {

// Always held: printable ASCII, and the ellipsis the toolkit shortens text with.
bool is_base(char32_t c) { return (c >= 0x20 && c <= 0x7E) || c == 0x2026; }

}  // namespace

GlyphDemand::GlyphDemand() {
    for (char32_t c = 0; c < 0x10000; ++c)
        if (is_base(c)) m_wanted.set(c);
}

GlyphDemand::Seen GlyphDemand::note(char32_t c) {
    if (c > 0xFFFF) {
        if (m_beyond_reported.test(c & 0xFFFF)) return Seen::Known;
        m_beyond_reported.set(c & 0xFFFF);
        return Seen::BeyondToolkit;
    }
    // Control characters and the replacement character (drawn as the box) have no glyph to find.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == kReplacementChar) return Seen::Known;
    if (m_wanted.test(c) || m_given_up.test(c)) return Seen::Known;
    if (m_count >= kMaxGlyphs) {
        // Start again from nothing but the base: what is drawn from now on fills the set anew.
        m_wanted.reset();
        for (char32_t b = 0; b < 0x10000; ++b)
            if (is_base(b)) m_wanted.set(b);
        m_count = 0;
    }
    m_wanted.set(c);
    ++m_count;
    m_pending = true;
    return Seen::New;
}

std::vector<char32_t> GlyphDemand::note_text(std::string_view text) {
    std::vector<char32_t> beyond;
    while (!text.empty()) {
        const Utf8Step step = utf8_decode_next(text);
        text.remove_prefix(step.length);
        if (note(step.code_point) == Seen::BeyondToolkit) beyond.push_back(step.code_point);
    }
    return beyond;
}

void GlyphDemand::give_up(char32_t c) {
    if (c > 0xFFFF || m_given_up.test(c)) return;
    m_given_up.set(c);
    if (m_wanted.test(c) && !is_base(c)) {
        m_wanted.reset(c);
        --m_count;
    }
}

bool GlyphDemand::given_up(char32_t c) const { return c <= 0xFFFF && m_given_up.test(c); }

std::vector<char32_t> GlyphDemand::wanted() const {
    std::vector<char32_t> out;
    out.reserve(m_count + 96);
    for (char32_t c = 0; c < 0x10000; ++c)
        if (m_wanted.test(c)) out.push_back(c);
    return out;
}

void GlyphDemand::refill(Clock::time_point now) {
    if (!m_started) {
        m_started = true;
        m_refilled = now;
        return;
    }
    while (m_tokens < kBurst && now - m_refilled >= kRefill) {
        ++m_tokens;
        m_refilled += kRefill;
    }
    if (m_tokens == kBurst) m_refilled = now;
}

bool GlyphDemand::may_rebuild(Clock::time_point now) {
    refill(now);
    return m_pending && m_tokens > 0;
}

GlyphDemand::Clock::duration GlyphDemand::wait(Clock::time_point now) {
    refill(now);
    if (m_tokens > 0) return Clock::duration::zero();
    return kRefill - (now - m_refilled);
}

void GlyphDemand::built(Clock::time_point now) {
    refill(now);
    if (m_tokens > 0) --m_tokens;
    m_pending = false;
}

}  // namespace quorrel
