/*
 * Holds the nine built-in palettes and turns a palette into Dear ImGui colours and style metrics.
 * Colours stay as premultiplied Rgba until ui_colour_to_imgui divides each channel by alpha.
 * ui_colour_u32 also multiplies in the current style alpha, so shapes drawn straight into a draw
 * list fade along with disabled blocks and the toast. ui_apply_palette rebuilds the whole style
 * from a preset on each call, so nothing from an earlier skin or zoom survives. ui_look holds the
 * one UiLook that ui_px reads for every size.
 */
#include "ui/theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "text/unicode.h"

namespace quorrel {

namespace {

// Every palette entry is opaque. With alpha 255, ui_colour_to_imgui divides by 1 and passes the
// channels through unchanged.
constexpr Rgba c(uint8_t r, uint8_t g, uint8_t b) { return Rgba{r, g, b, 255}; }

// Columns: bg, panel, raised, border, text, muted, accent, accent2, on_accent, ok, warn, error,
// accent_tint, light.
const std::array<SkinPalette, 9> kSkins = {{
    {"Graphite", c(13, 17, 23), c(21, 27, 35), c(29, 37, 48), c(43, 52, 66), c(232, 236, 242), c(154, 164, 178),
     c(76, 141, 255), c(124, 196, 255), c(6, 16, 31), c(63, 185, 80), c(210, 153, 34), c(248, 81, 73), c(22, 36, 61),
     false},
    {"Carbon", c(10, 10, 10), c(20, 20, 20), c(28, 28, 28), c(42, 42, 42), c(242, 242, 242), c(160, 160, 160),
     c(180, 240, 60), c(230, 230, 230), c(10, 10, 10), c(74, 222, 128), c(251, 191, 36), c(248, 113, 113),
     c(30, 42, 14), false},
    {"Ember", c(12, 10, 11), c(23, 19, 20), c(33, 27, 28), c(54, 43, 45), c(245, 239, 239), c(174, 159, 161),
     c(255, 77, 94), c(255, 181, 71), c(22, 4, 6), c(74, 222, 128), c(255, 181, 71), c(255, 122, 122), c(42, 18, 21),
     false},
    {"Midnight", c(14, 13, 26), c(23, 21, 42), c(32, 29, 56), c(49, 44, 82), c(238, 236, 248), c(167, 162, 196),
     c(245, 184, 61), c(139, 124, 255), c(26, 18, 3), c(74, 222, 128), c(245, 184, 61), c(255, 107, 107), c(42, 36, 20),
     false},
    {"Neon", c(11, 7, 22), c(21, 14, 38), c(31, 21, 56), c(58, 42, 99), c(244, 240, 255), c(185, 174, 219),
     c(255, 46, 136), c(34, 225, 255), c(20, 5, 28), c(61, 255, 162), c(255, 197, 61), c(255, 90, 90), c(56, 19, 53),
     false},
    {"Arcade", c(14, 16, 32), c(24, 27, 51), c(35, 40, 72), c(59, 66, 117), c(255, 246, 224), c(201, 194, 168),
     c(255, 210, 63), c(124, 92, 255), c(26, 20, 0), c(61, 255, 162), c(255, 159, 28), c(255, 90, 90), c(58, 54, 53),
     false},
    {"Toxic", c(7, 11, 8), c(14, 22, 16), c(21, 33, 26), c(36, 57, 43), c(232, 255, 240), c(157, 187, 168),
     c(57, 255, 106), c(0, 194, 168), c(3, 18, 7), c(57, 255, 106), c(255, 210, 63), c(255, 107, 107), c(20, 53, 28),
     false},
    {"Tombwatch", c(11, 10, 10), c(21, 18, 19), c(29, 24, 25), c(52, 43, 44), c(236, 228, 217), c(165, 156, 148),
     c(195, 18, 31), c(240, 82, 90), c(255, 244, 236), c(124, 196, 127), c(227, 169, 62), c(240, 82, 90), c(42, 18, 21),
     false},
    {"Daylight", c(244, 245, 250), c(255, 255, 255), c(236, 238, 246), c(211, 215, 230), c(18, 19, 28), c(74, 80, 104),
     c(91, 61, 245), c(10, 143, 158), c(255, 255, 255), c(29, 122, 76), c(163, 95, 0), c(179, 38, 30), c(239, 236, 254),
     true},
}};

}  // namespace

const std::array<SkinPalette, 9>& ui_skins() { return kSkins; }

// A linear scan over the nine skins. When nothing matches, the first entry is returned by value,
// so a caller always gets a usable palette.
SkinPalette ui_palette_for_skin(std::string_view name) {
    for (const auto& skin : kSkins)
        if (ascii_iequals(skin.name, name)) return skin;
    return kSkins[0];
}

// All four channels are scaled alike, which keeps the colour premultiplied. Example: red 248 at
// 0.35 gives 248 × 0.35 + 0.5 = 87.3, cut to 87; alpha 255 gives 89.75, cut to 89.
Rgba ui_fade(Rgba colour, float opacity) {
    auto scale = [opacity](uint8_t v) {
        return static_cast<uint8_t>(std::clamp(static_cast<float>(v) * opacity + 0.5f, 0.0f, 255.0f));
    };
    return Rgba{scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a)};
}

Rgba ui_selection_fill(const SkinPalette& palette) { return ui_fade(palette.accent, 0.35f); }

ImVec4 ui_colour_to_imgui(Rgba colour) {
    // A fully transparent colour returns early. This also keeps the division below from dividing
    // by a zero alpha.
    if (colour.a == 0) return ImVec4(0, 0, 0, 0);
    // Straight alpha: undo the premultiplication (an opaque colour is unchanged).
    float a = colour.a / 255.0f;
    // The min caps a channel whose premultiplied value exceeds its alpha. Example: alpha 89 and
    // red 87 give a = 0.349 and 87 / 255 / 0.349 ≈ 0.978.
    auto channel = [a](uint8_t v) { return std::min(1.0f, v / 255.0f / a); };
    return ImVec4(channel(colour.r), channel(colour.g), channel(colour.b), a);
}

uint32_t ui_colour_u32(Rgba colour) {
    ImVec4 c = ui_colour_to_imgui(colour);
    // The style's alpha, which ImGui lowers inside a disabled block and the toast lowers as it
    // fades in: widgets drawn straight into the draw list fade with it.
    if (ImGui::GetCurrentContext() != nullptr) c.w *= ImGui::GetStyle().Alpha;
    return ImGui::ColorConvertFloat4ToU32(c);
}

float ui_zoom_for_scale(float ui_scale) {
    // NaN would pass through std::clamp unchanged, because every comparison with NaN is false. It
    // is therefore mapped to a zoom of 1 first.
    if (std::isnan(ui_scale)) return 1.0f;
    return std::clamp(ui_scale, 0.9f, 1.6f);
}

float ui_animation_time(bool reduce_motion) { return reduce_motion ? 0.0f : 0.14f; }

void ui_apply_palette(ImGuiStyle& style, const SkinPalette& p, float zoom) {
    // Resetting to a default-constructed style matters because ScaleAllSizes below multiplies
    // sizes in place. Without the reset, each new skin or scale would compound the previous zoom.
    style = ImGuiStyle();
    if (p.light)
        ImGui::StyleColorsLight(&style);
    else
        ImGui::StyleColorsDark(&style);
    ImVec4* col = style.Colors;
    auto set = [&](ImGuiCol which, Rgba colour) { col[which] = ui_colour_to_imgui(colour); };
    const Rgba selection = ui_selection_fill(p);

    set(ImGuiCol_Text, p.text);
    set(ImGuiCol_TextDisabled, p.muted);
    set(ImGuiCol_WindowBg, p.bg);
    set(ImGuiCol_PopupBg, p.panel);
    set(ImGuiCol_MenuBarBg, p.panel);
    set(ImGuiCol_Border, p.border);
    set(ImGuiCol_FrameBg, p.raised);
    set(ImGuiCol_FrameBgHovered, p.raised);
    set(ImGuiCol_FrameBgActive, p.accent_tint);
    set(ImGuiCol_Button, p.raised);
    set(ImGuiCol_ButtonHovered, p.raised);
    set(ImGuiCol_ButtonActive, p.accent_tint);
    set(ImGuiCol_Header, selection);
    set(ImGuiCol_HeaderHovered, p.raised);
    set(ImGuiCol_HeaderActive, p.accent_tint);
    set(ImGuiCol_CheckMark, p.text);
    set(ImGuiCol_SliderGrab, p.text);
    set(ImGuiCol_SliderGrabActive, p.text);
    set(ImGuiCol_Separator, p.border);
    set(ImGuiCol_SeparatorHovered, p.muted);
    set(ImGuiCol_SeparatorActive, p.accent);
    set(ImGuiCol_TextSelectedBg, selection);
    set(ImGuiCol_TableRowBgAlt, p.panel);
    set(ImGuiCol_TableBorderLight, p.border);
    set(ImGuiCol_TableBorderStrong, p.border);
    set(ImGuiCol_NavHighlight, p.accent2);
    set(ImGuiCol_Tab, p.panel);
    set(ImGuiCol_TabHovered, p.raised);
    set(ImGuiCol_TabActive, p.accent_tint);
    // These scrollbar colours are written directly, because their straight alpha is chosen here
    // rather than derived from a premultiplied Rgba. The track is transparent and the grab is
    // text-coloured at 60 %, going to full alpha when hovered or dragged.
    col[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    ImVec4 grab = ui_colour_to_imgui(p.text);
    grab.w = 0.6f;
    col[ImGuiCol_ScrollbarGrab] = grab;
    grab.w = 1.0f;
    col[ImGuiCol_ScrollbarGrabHovered] = grab;
    col[ImGuiCol_ScrollbarGrabActive] = grab;

    // Corner radii and outlines.
    style.FrameRounding = 10;
    style.GrabRounding = 10;
    style.TabRounding = 10;
    style.WindowRounding = 14;
    style.ChildRounding = 14;
    style.PopupRounding = 12;
    style.ScrollbarRounding = 10;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 1;
    style.ChildBorderSize = 0;

    // Metrics.
    style.ItemSpacing = ImVec2(8, 8);
    // The vertical padding is (36 − 14) / 2 = 11 points, which makes a frame around 14-point body
    // text exactly 36 points tall before zoom.
    style.FramePadding = ImVec2(kFramePaddingX, (kInteractHeight - kBodyTextSize) / 2);
    style.ScrollbarSize = 10;
    style.GrabMinSize = 12;
    // This must come after every size above, since it scales the radii, paddings and spacings
    // already written.
    style.ScaleAllSizes(zoom);
}

// A function-local static, built on the first call. The window writes into it and the widgets read
// it while drawing.
UiLook& ui_look() {
    static UiLook look;
    return look;
}

// Example: at zoom 1.25, 40 points become 50 pixels.
float ui_px(float points) { return points * ui_look().zoom; }

}  // namespace quorrel
