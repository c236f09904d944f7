#pragma once
// The icon set: 44 line icons (Lucide 0.460.0, strokes made white and 1.75 wide) kept as SVG
// texts inside the program. An icon is rasterised white on transparent at the exact pixel size it
// is drawn at, cached by name and size as a texture, and drawn multiplied by a tint, so one
// picture serves every palette colour.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/icon.h"
#include "ui/theme.h"
#include "util/result.h"

struct ImVec2;

namespace quorrel {

// The names of the set, in table order.
std::vector<std::string_view> ui_icon_names();

struct UiIconImage {
    std::string_view name;  // the row found: the given name, or "info"
    std::string_view svg;
    std::string uri;  // "bytes://quorrel/icons/{name}.svg", the cache key
    float size = 0;
    Rgba tint;
};

// The icon of exactly that name (same bytes), or "info" when no row has it.
UiIconImage ui_icon_lookup(std::string_view name, float size, Rgba tint);

// The icon that stands for a plugin id (exact, case-sensitive); "plug" for any other id.
std::string_view ui_icon_for_plugin(std::string_view plugin_id);

// Rasterises an SVG text at width x height pixels: straight RGBA rows, top first.
Result<RgbaImage> ui_render_svg(std::string_view svg, int width, int height);

// Draws the icon into the rectangle (window pixels), snapped to whole pixels, tinted. Needs the
// window's GL context (the UI thread inside a frame).
void ui_draw_icon(std::string_view name, const ImVec2& min, const ImVec2& max, Rgba tint);

// Takes a hover-only area of size x size points and draws the icon into it; true while hovered.
bool ui_add_icon(std::string_view name, float size, Rgba tint);

// Frees the cached icon textures (before the GL context goes away).
void ui_free_icon_textures();

// How many textures the cache holds (one per icon name and pixel size drawn).
std::size_t ui_icon_texture_count();

}  // namespace quorrel
