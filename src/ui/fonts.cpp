#include "ui/fonts.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace quorrel {

extern const unsigned char g_font_inter_regular[];
extern const std::size_t g_font_inter_regular_size;
extern const unsigned char g_font_inter_medium[];
extern const std::size_t g_font_inter_medium_size;
extern const unsigned char g_font_inter_semibold[];
extern const std::size_t g_font_inter_semibold_size;
extern const unsigned char g_font_rajdhani_bold[];
extern const std::size_t g_font_rajdhani_bold_size;

namespace {

struct FontFile {
    const unsigned char* data;
    std::size_t size;
};

// Latin with its extensions, general punctuation (dashes, bullets, ellipsis), the euro and
// trade mark signs and the arrows: what game names, plugin texts and the window's own texts use.
const ImWchar kRanges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2122, 0x2122, 0x2190, 0x2193, 0};

struct Built {
    float size;
    ImFont* font;
};
std::map<UiFamily, std::vector<Built>>& built_fonts() {
    static std::map<UiFamily, std::vector<Built>> fonts;
    return fonts;
}

ImFont* add_chain(ImFontAtlas& atlas, FontFile first, FontFile fallback, bool with_fallback, float pixels,
                  float spacing) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes are the program's own static data
    config.SizePixels = pixels;
    config.GlyphExtraSpacing.x = spacing;
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(first.data), static_cast<int>(first.size),
                                              pixels, &config, kRanges);
    if (with_fallback) {
        ImFontConfig merge = config;
        merge.MergeMode = true;  // glyphs the first font already has are kept
        atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fallback.data), static_cast<int>(fallback.size), pixels,
                                   &merge, kRanges);
    }
    return font;
}

}  // namespace

void ui_install_fonts(ImFontAtlas& atlas, float zoom) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    auto& fonts = built_fonts();
    fonts.clear();
    const FontFile inter{g_font_inter_regular, g_font_inter_regular_size};
    const FontFile medium{g_font_inter_medium, g_font_inter_medium_size};
    const FontFile semibold{g_font_inter_semibold, g_font_inter_semibold_size};
    const FontFile display{g_font_rajdhani_bold, g_font_rajdhani_bold_size};

    // Body text first: ImGui's default font is the first one added.
    for (float size : {14.0f, 12.0f, 13.0f, 15.0f})
        fonts[UiFamily::Proportional].push_back({size, add_chain(atlas, inter, inter, false, size * zoom, 0)});
    for (float size : {12.0f, 14.0f})
        fonts[UiFamily::Medium].push_back({size, add_chain(atlas, medium, inter, true, size * zoom, 0)});
    for (float size : {14.0f, 16.0f})
        fonts[UiFamily::Semibold].push_back({size, add_chain(atlas, semibold, inter, true, size * zoom, 0)});
    for (float size : {15.0f, 16.0f, 20.0f, 30.0f, 12.0f, 13.0f})
        fonts[UiFamily::Display].push_back(
            {size, add_chain(atlas, display, inter, true, size * zoom, 0.08f * size * zoom)});
    for (float size : {28.0f, 36.0f, 44.0f})
        fonts[UiFamily::Heading].push_back({size, add_chain(atlas, display, inter, true, size * zoom, 0)});
    ImFontConfig mono;
    mono.SizePixels = std::round(13 * zoom);
    fonts[UiFamily::Monospace].push_back({13.0f, atlas.AddFontDefault(&mono)});
    atlas.Build();
}

ImFont* ui_font(UiFamily family, float size) {
    auto& fonts = built_fonts();
    auto it = fonts.find(family);
    if (it == fonts.end() || it->second.empty()) return nullptr;
    const Built* best = &it->second.front();
    for (const auto& b : it->second)
        if (std::fabs(b.size - size) < std::fabs(best->size - size)) best = &b;
    return best->font;
}

}  // namespace quorrel
