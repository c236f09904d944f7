#pragma once
// The window's fonts: Inter in three weights and Rajdhani Bold, carried inside the program, built
// into ImGui's atlas at the sizes the window draws with (times the zoom). A family is a fallback
// chain: a glyph its own font lacks comes from Inter, and a glyph Inter lacks (other scripts,
// symbols, emoji) from a font installed on the desktop. The monospace family starts with the
// desktop's monospace face. The "display" family carries the extra letter spacing of 0.08 times
// its size; the heading family carries none.
//
// Nothing is built ahead of need: a size is built once some page asks for it, and a character
// once some drawn text holds it, in the fonts that drew it (see GlyphDemand). Both are learnt
// during a frame and built between frames. A character no installed font has is drawn as a box.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

struct ImFontAtlas;
struct ImFont;

namespace quorrel {

enum class UiFamily { Proportional, Medium, Semibold, Display, Heading, Monospace };

// Clears the atlas and builds every size asked for so far, each with the characters drawn in it,
// at `zoom`; body text (proportional 14) is the default font. The caller rebuilds the renderer's
// font texture afterwards.
void ui_install_fonts(ImFontAtlas& atlas, float zoom);

// Runs right before every build, before the old atlas is cleared: the renderer lets go of its
// copy of the old atlas there, so that the old and the new one never take memory together.
void ui_fonts_before_build(std::function<void()> release);

// Rebuilds the atlas between frames when the zoom changed or the last frames asked for a size or
// a character not built yet (paced: see GlyphDemand). True when it rebuilt.
bool ui_fonts_refresh(ImFontAtlas& atlas, float zoom, std::chrono::steady_clock::time_point now);

// How long until a rebuild that is waiting may run; nothing when none waits.
std::optional<std::chrono::steady_clock::duration> ui_fonts_rebuild_wait(std::chrono::steady_clock::time_point now);

// The built font of the family at `size` points. A size not built yet is noted for the next
// rebuild and the nearest built one is given meanwhile (null before ui_install_fonts).
ImFont* ui_font(UiFamily family, float size);

// Between these two calls, each in the frame's outermost scope, every text the toolkit draws is
// read for characters the atlas lacks.
void ui_fonts_watch_begin();
void ui_fonts_watch_end();

// Text drawn straight onto a draw list with `font` (which the toolkit does not report) is noted
// here.
void ui_fonts_note_text(const ImFont* font, std::string_view text);

// How often the atlas was built, for the screenshot mode's report.
struct UiFontCounts {
    std::uint64_t frames = 0;            // frames drawn so far
    std::uint64_t builds = 0;            // atlas builds, the first one included
    std::uint64_t last_build_frame = 0;  // the frame (counted from 1) the last build was made for
};
UiFontCounts ui_fonts_counts();

// Forgets the built fonts when the toolkit's context, which owns them, goes away.
void ui_fonts_shutdown();

}  // namespace quorrel
