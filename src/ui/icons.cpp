/*
 * Serves the program's icon set. It finds an SVG text by name in the linked icon table, rasterises
 * it with librsvg into a cairo surface at the exact pixel size, converts it to straight RGBA and
 * uploads it as a GL texture. Textures live in one process-wide map keyed by name, width and
 * height. ui_draw_icon fills the map on first use and reuses entries afterwards, and only
 * ui_free_icon_textures empties it, deleting the GL textures. Drawing goes through the current
 * Dear ImGui window's draw list, with the tint as the image colour.
 */
#include "ui/icons.h"

#include <GL/gl.h>
#include <cairo.h>
#include <imgui.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace quorrel {

struct IconSvg {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
extern const IconSvg g_icon_table[];
extern const std::size_t g_icon_table_size;

namespace {

// Linear scan with exact, case-sensitive comparison; the first matching row wins.
const IconSvg* find_icon(std::string_view name) {
    for (std::size_t i = 0; i < g_icon_table_size; ++i)
        if (name == g_icon_table[i].name) return &g_icon_table[i];
    return nullptr;
}

struct PluginIcon {
    std::string_view id;
    std::string_view icon;
};
// Several ids share one icon. ui_icon_for_plugin searches this table in order.
constexpr PluginIcon kPluginIcons[] = {
    {"detect", "search"},    {"cs2", "crosshair"},    {"dota2", "swords"},  {"lol", "swords"},
    {"rocketleague", "car"}, {"f1", "flag"},          {"osu", "music"},     {"beatsaber", "music"},
    {"automations", "zap"},  {"ai", "sparkles"},      {"minecraft", "box"}, {"poe", "skull"},
    {"elite", "globe"},      {"hearthstone", "star"}, {"eve", "globe"},     {"logrules", "folder-open"},
    {"memory", "cpu"},
};

using TextureKey = std::tuple<std::string, int, int>;
// A function-local static, created on first use and kept until the program ends. Entries are never
// evicted, so there is one per name and pixel size ever drawn.
std::map<TextureKey, GLuint>& textures() {
    static std::map<TextureKey, GLuint> cache;
    return cache;
}

GLuint upload(const RgbaImage& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows are tightly packed, width * 4 bytes each.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The texture is left bound after return.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    return texture;
}

}  // namespace

std::vector<std::string_view> ui_icon_names() {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < g_icon_table_size; ++i) names.emplace_back(g_icon_table[i].name);
    return names;
}

UiIconImage ui_icon_lookup(std::string_view name, float size, Rgba tint) {
    const IconSvg* row = find_icon(name);
    // An unknown name falls back to the "info" row, so it draws the info icon.
    if (row == nullptr) row = find_icon("info");
    UiIconImage image;
    image.name = row->name;
    image.svg = std::string_view(reinterpret_cast<const char*>(row->data), row->size);
    image.uri = "bytes://quorrel/icons/" + std::string(row->name) + ".svg";
    image.size = size;
    image.tint = tint;
    return image;
}

std::string_view ui_icon_for_plugin(std::string_view plugin_id) {
    for (const auto& row : kPluginIcons)
        if (row.id == plugin_id) return row.icon;
    return "plug";
}

Result<RgbaImage> ui_render_svg(std::string_view svg, int width, int height) {
    // A zero or negative size is refused before librsvg or cairo see it.
    if (width <= 0 || height <= 0) return make_error("empty icon size");
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (handle == nullptr) {
        // The GError owns its message, so the message is copied into a string before g_error_free.
        std::string reason = error != nullptr ? error->message : "not an SVG";
        if (error != nullptr) g_error_free(error);
        return make_error(reason);
    }
    // A new image surface starts fully transparent, so areas the SVG leaves empty stay clear.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // The document is scaled to fill this viewport, so width and height set the picture's size.
    RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    gboolean drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    // The context and handle are released before the result is checked, so both paths free them.
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!drawn) {
        std::string reason = error != nullptr ? error->message : "could not draw the SVG";
        if (error != nullptr) g_error_free(error);
        cairo_surface_destroy(surface);
        return make_error(reason);
    }
    cairo_surface_flush(surface);
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Same unpremultiply as decode_png_rgba: each colour is scaled by 255 / alpha with rounding,
    // and alpha 0 gives black.
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t argb = row[x];
            uint8_t a = argb >> 24;
            auto straight = [a](uint32_t v) -> uint8_t {
                return a == 0 ? 0 : static_cast<uint8_t>((v * 255 + a / 2) / a);
            };
            uint8_t* out = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = straight((argb >> 16) & 0xff);
            out[1] = straight((argb >> 8) & 0xff);
            out[2] = straight(argb & 0xff);
            out[3] = a;
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

void ui_draw_icon(std::string_view name, const ImVec2& min, const ImVec2& max, Rgba tint) {
    // The size passed on is the unrounded width; the cache key below uses the rounded one.
    UiIconImage image = ui_icon_lookup(name, max.x - min.x, tint);
    // Whole pixels, so the picture is neither blurred by a half-pixel offset nor stretched.
    ImVec2 a(std::round(min.x), std::round(min.y));
    ImVec2 b(std::round(max.x), std::round(max.y));
    // Example: min.x 10.4 and max.x 26.6 round to 10 and 27, giving a 17-pixel-wide texture.
    int width = static_cast<int>(b.x - a.x);
    int height = static_cast<int>(b.y - a.y);
    if (width <= 0 || height <= 0) return;
    TextureKey key{std::string(image.name), width, height};
    auto& cache = textures();
    auto found = cache.find(key);
    GLuint texture = 0;
    if (found != cache.end()) {
        texture = found->second;
    } else {
        auto picture = ui_render_svg(image.svg, width, height);
        if (!picture) return;  // the static SVG texts always render; nothing to show otherwise
        texture = upload(*picture);
        // A failed render caches nothing, so it is tried again on the next draw.
        cache.emplace(key, texture);
    }
    // UVs 0 to 1 map the whole picture onto the rectangle, and the tint colour multiplies its
    // white pixels.
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), a, b,
                                         ImVec2(0, 0), ImVec2(1, 1), ui_colour_u32(tint));
}

bool ui_add_icon(std::string_view name, float size, Rgba tint) {
    // The square's side comes from ui_px. Dummy takes that space in the layout without an ID, so
    // the area can be hovered but not clicked.
    float side = ui_px(size);
    ImGui::Dummy(ImVec2(side, side));
    bool hovered = ImGui::IsItemHovered();
    // Drawn after the item exists, into the rectangle the toolkit just gave it.
    ui_draw_icon(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), tint);
    return hovered;
}

void ui_free_icon_textures() {
    // glDeleteTextures needs the GL context that created these textures to still be current.
    for (auto& [key, texture] : textures()) glDeleteTextures(1, &texture);
    textures().clear();
}

std::size_t ui_icon_texture_count() { return textures().size(); }

}  // namespace quorrel
