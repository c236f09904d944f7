#pragma once
// The window's fonts: Inter in three weights and Rajdhani Bold, carried inside the program, built
// into ImGui's atlas at the sizes the window draws with (times the zoom). A family is a fallback
// chain: a glyph its own font lacks comes from Inter. The "display" family carries the extra
// letter spacing of 0.08 times its size; the heading family carries none.
struct ImFontAtlas;
struct ImFont;

namespace quorrel {

enum class UiFamily { Proportional, Medium, Semibold, Display, Heading, Monospace };

// Clears the atlas and adds every font at its sizes times `zoom`; body text (proportional 14)
// becomes the default font. The caller rebuilds the renderer's font texture afterwards.
void ui_install_fonts(ImFontAtlas& atlas, float zoom);

// The built font of the family nearest to `size` points (null before ui_install_fonts).
ImFont* ui_font(UiFamily family, float size);

}  // namespace quorrel
