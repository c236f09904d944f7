#pragma once
// The window's look: the nine colour skins, how a skin becomes Dear ImGui's style, the style
// metrics every page relies on, and the zoom. Colours are held the way the rest of the window
// names them (8-bit RGBA, premultiplied where alpha is below 255); ImGui wants straight alpha,
// so every colour passes through ui_colour_to_imgui on its way in.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct ImGuiStyle;
struct ImVec4;

namespace quorrel {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct SkinPalette {
    std::string name;
    Rgba bg, panel, raised, border, text, muted, accent, accent2, on_accent, ok, warn, error, accent_tint;
    bool light = false;
};

// The built-in skins, in the order of the skin menu and the skin picker.
const std::array<SkinPalette, 9>& ui_skins();

// The skin whose name equals `name` under ASCII case folding, whole name against whole name;
// Graphite for anything else (an empty name, a trailing blank).
SkinPalette ui_palette_for_skin(std::string_view name);

// `colour` at `opacity` (0..1), premultiplied: each channel times the opacity plus 0.5, clamped
// to 0..255 and cut.
Rgba ui_fade(Rgba colour, float opacity);

// The selection fill: the accent at 35 % opacity.
Rgba ui_selection_fill(const SkinPalette& palette);

// A premultiplied colour as ImGui's straight-alpha colour (packed and as floats).
uint32_t ui_colour_u32(Rgba colour);
ImVec4 ui_colour_to_imgui(Rgba colour);

// The zoom for a configured UI scale: clamped to [0.9, 1.6].
float ui_zoom_for_scale(float ui_scale);

// Style metrics in points. Every interactive widget is at least kInteractHeight high; ImGui has no
// minimum height, so its own frames (text fields, collapsing headers, sliders) get the vertical
// padding that makes a frame around body text exactly that high. The kit's buttons keep their
// padding of 14 x 8 and size themselves.
inline constexpr float kInteractHeight = 36;
inline constexpr float kBodyTextSize = 14;
inline constexpr float kFramePaddingX = 14;
inline constexpr float kButtonPaddingY = 8;

// Writes the palette's colours, the corner radii and the style metrics into `style`, sizes
// multiplied by `zoom`. Starts from ImGui's dark preset, or its light one for a light skin.
void ui_apply_palette(ImGuiStyle& style, const SkinPalette& palette, float zoom);

// The animation time of the kit's animated widgets: 0.14 s, or 0 with reduce motion.
float ui_animation_time(bool reduce_motion);

// The look the window applies each time the skin, UI scale or reduce motion changes; the widgets
// read it while they draw (UI thread only).
struct UiLook {
    float zoom = 1.0f;
    float animation_time = 0.14f;
    SkinPalette palette;
};
UiLook& ui_look();

// A size in points as pixels at the current zoom.
float ui_px(float points);

}  // namespace quorrel
