/*
 * Widget helpers drawn on Dear ImGui for the program's look. Most widgets first take a rectangle
 * in the layout and then paint into the window draw list with palette colours, icons from
 * ui_draw_icon, and text through draw_text, which also passes each text to ui_fonts_note_text. The
 * rectangle comes either from clickable, which gives it an ID with click and keyboard behaviour,
 * or from hover_only, which gives a plain Dummy. Per-widget state lives in the current window's
 * ImGui storage keyed by IDs: animation progress in ui_animate_bool, the pointer-seen flag, and
 * the scroll bar's grip. UiFloatingScrollBar is built first, reading and setting the scroll, and
 * drawn later with draw.
 */
#include "ui/kit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "text/unicode.h"
#include "ui/fonts.h"
#include "ui/icons.h"

namespace quorrel {

namespace {

ImU32 u32(Rgba c) { return ui_colour_u32(c); }

// A wrap of -1, like any value up to 0, means no wrapping, and the width limit is unbounded.
ImVec2 text_size(ImFont* font, std::string_view text, float wrap = -1.0f) {
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void draw_text(ImFont* font, ImVec2 at, Rgba colour, std::string_view text, float wrap = 0.0f) {
    if (font == nullptr) font = ImGui::GetFont();
    // Each text drawn here is passed to ui_fonts_note_text before it is added to the draw list.
    ui_fonts_note_text(font, text);
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, at, u32(colour), text.data(), text.data() + text.size(),
                                        wrap);
}

// Pushes the font, colour and wrap position, then pops them in reverse order. A wrap position of 0
// wraps at the window's content edge.
void label(ImFont* font, Rgba colour, std::string_view text, bool wrap) {
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(colour));
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A clickable area of `size` pixels at the cursor: it takes the pointer's clicks and keyboard
// activation.
UiResponse clickable(ImGuiID id, ImVec2 size, ImRect& rect) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    rect = ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // ItemSize advances the layout cursor even when ItemAdd below rejects the item, so the layout
    // is the same whether or not the widget is clipped.
    ImGui::ItemSize(size);
    UiResponse response;
    // A clipped item returns an empty response, but rect is already set, so callers still draw
    // into it.
    if (!ImGui::ItemAdd(rect, id)) return response;
    bool hovered = false, held = false;
    // ButtonBehavior reports a click on release over the item and fills in hovered and held.
    response.clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    response.hovered = hovered;
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return response;
}

UiResponse hover_only(ImVec2 size, ImRect& rect) {
    ImGui::Dummy(size);
    // Dummy has no ID, so this area can report hover but never a click.
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    UiResponse response;
    response.hovered = ImGui::IsItemHovered();
    return response;
}

bool keyboard_focused(ImGuiID id) {
    ImGuiContext& g = *GImGui;
    // NavDisableHighlight is set while the mouse drives the UI, so the focus ring appears only
    // after keyboard navigation.
    return g.NavId == id && !g.NavDisableHighlight;
}

}  // namespace

float ui_interact_height() { return ui_px(kInteractHeight); }

void ui_space(float points) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The cursor already stands one item spacing below the last item; the space follows it.
    window->DC.CursorPos.y += ui_px(points);
    // Raising CursorMaxPos makes the space count in the window's content size and scroll range
    // even when nothing follows it.
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

void ui_push_field_padding(float horizontal) {
    // Centres the font in the interact height: a height of 36 and a font of 14 give 11 above and
    // 11 below. Callers must pop this style var.
    const float vertical = std::max(0.0f, (ui_interact_height() - ImGui::GetFontSize()) / 2);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui_px(horizontal), vertical));
}

bool ui_collapsing_header(const char* label) {
    const SkinPalette& p = ui_look().palette;
    ui_push_field_padding(kFramePaddingX);
    // The toolkit fills headers with its selection colours, which mark selected items elsewhere,
    // and outlines every frame in one colour; the header's outline follows its state instead.
    ImGui::PushStyleColor(ImGuiCol_Header, ui_colour_to_imgui(p.raised));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ui_colour_to_imgui(p.raised));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ui_colour_to_imgui(p.accent_tint));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    const bool open = ImGui::CollapsingHeader(label);
    // Pops FrameBorderSize and also the FramePadding pushed by ui_push_field_padding.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    const bool hovered = ImGui::IsItemHovered();
    // Pressed as the toolkit fills it: held with the pointer still on it.
    const bool pressed = hovered && ImGui::IsItemActive();
    const Rgba outline = pressed ? p.accent : hovered ? p.muted : p.border;
    // The outline is drawn after the header, on top of it, and is one and a half pixels wide while
    // pressed.
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), u32(outline),
                                        ImGui::GetStyle().FrameRounding, 0, pressed ? 1.5f : 1.0f);
    ui_hand_over_last_item();
    return open;
}

namespace {

// Whether the pointer has been seen over the window: moving, turning the wheel or pressing a
// button since the window opened. A window that opens under a resting pointer is told where the
// pointer is (the window has the focus), but the user has not pointed at it yet. Kept in the
// current window's storage, so it must be asked every frame.
bool pointer_seen() {
    // The ID comes from the current window's ID stack, so each window keeps its own flag, and once
    // the flag is 1 it stays 1.
    int* seen = ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("#pointer seen"), 0);
    // Only a moved pointer, a wheel turn or a held button counts; a valid position alone does not.
    if (*seen == 0 && ImGui::IsMousePosValid()) {
        const ImGuiIO& io = ImGui::GetIO();
        if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f || io.MouseWheel != 0.0f || ImGui::IsAnyMouseDown())
            *seen = 1;
    }
    return *seen != 0;
}

}  // namespace

UiFloatingScrollBar::UiFloatingScrollBar() {
    // Asked first and on every frame, as pointer_seen requires, even when the window does not
    // scroll.
    const bool seen = pointer_seen();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // How far the content reaches past the window, as the toolkit measured it last frame.
    const float scroll_max = window->ScrollMax.y;
    const ImRect area = window->Rect();
    const float track = area.GetHeight();
    // With no scroll range or no height, m_scrolls stays false and draw paints nothing.
    if (scroll_max <= 0.0f || track <= 0.0f) return;
    m_scrolls = true;
    m_top = area.Min.y, m_right = area.Max.x, m_bottom = area.Max.y;
    // A 10-pixel lane along the window's right edge takes presses and is kept out of keyboard
    // navigation.
    const ImRect lane(area.Max.x - ui_px(10), area.Min.y, area.Max.x, area.Max.y);
    const ImGuiID id = window->GetID("#floating scroll bar");
    if (ImGui::ItemAdd(lane, id, nullptr, ImGuiItemFlags_NoNav))
        ImGui::ButtonBehavior(lane, id, &m_on_bar, &m_held, ImGuiButtonFlags_NoNavFocus);

    // The handle stands for the visible part of the content, and is never shorter than 12.
    m_handle = std::clamp(track * track / (track + scroll_max), std::min(ui_px(12), track), track);
    const float travel = track - m_handle;
    // With travel 240 and Scroll.y at 300 of 600, the handle top sits 120 below the window top.
    m_handle_top = area.Min.y + travel * std::clamp(window->Scroll.y / scroll_max, 0.0f, 1.0f);
    if (m_held) {
        // Where on the handle it was taken; a press beside the handle takes it by its middle.
        float* grip = ImGui::GetStateStorage()->GetFloatRef(id, 0.0f);
        const float pointer = ImGui::GetIO().MousePos.y;
        // Only the first frame of a press sets the grip.
        if (ImGui::IsItemActivated())
            *grip =
                pointer >= m_handle_top && pointer < m_handle_top + m_handle ? pointer - m_handle_top : m_handle / 2;
        if (travel > 0.0f)
            ImGui::SetScrollY(window, std::clamp((pointer - *grip - area.Min.y) / travel, 0.0f, 1.0f) * scroll_max);
    }
    // Requires pointer_seen, so a window that opened under a resting pointer hides the bar until
    // the pointer acts.
    m_over_area = seen && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy |
                                                 ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

void UiFloatingScrollBar::draw(const SkinPalette& p) const {
    // Shown only while dragging, or while the pointer is over the window or its children.
    if (!m_scrolls || (!m_held && !m_over_area)) return;
    const bool wide = m_held || m_on_bar;
    // 2 pixels wide at rest and 10 while over the lane or dragging. A radius of width / 2 rounds
    // both ends.
    const float width = ui_px(wide ? 10 : 2);
    const float left = m_right - width;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(left, m_top), ImVec2(m_right, m_bottom), u32(ui_fade(p.raised, wide ? 0.7f : 0.4f)),
                        width / 2);
    draw->AddRectFilled(ImVec2(left, m_handle_top), ImVec2(m_right, m_handle_top + m_handle),
                        u32(ui_fade(p.text, wide ? 1.0f : 0.6f)), width / 2);
}

void ui_hand_over_last_item() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

float ui_animate_bool(unsigned id, bool target) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A new ID starts at its target, so the first frame shows no animation.
    float* value = storage->GetFloatRef(id, target ? 1.0f : 0.0f);
    const float duration = ui_look().animation_time;
    const float goal = target ? 1.0f : 0.0f;
    if (duration <= 0.0f) {
        *value = goal;
    } else {
        // Linear steps: a duration of 0.2 s at 60 frames per second gives steps of about 0.083,
        // reaching the goal in 12 frames. min and max stop the value exactly on the goal.
        float step = ImGui::GetIO().DeltaTime / duration;
        *value = goal > *value ? std::min(goal, *value + step) : std::max(goal, *value - step);
    }
    return *value;
}

void ui_page_title(const SkinPalette& palette, std::string_view title, std::string_view subtitle) {
    // The title is uppercased by to_upper_full; the subtitle wraps at the window edge.
    label(ui_font(UiFamily::Display, 30), palette.text, to_upper_full(title), false);
    if (!subtitle.empty()) label(ui_font(UiFamily::Proportional, 14), palette.muted, subtitle, true);
    ui_space(8);
}

UiResponse ui_card_header(const SkinPalette& palette, std::string_view icon, std::string_view title, Rgba tint) {
    ImFont* font = ui_font(UiFamily::Proportional, 13);
    // 22 pixels are kept for the icon column, and the wrap width never drops below 60.
    float wrap = std::max(ImGui::GetContentRegionAvail().x - ui_px(22), ui_px(60));
    ImVec2 size = text_size(font, title, wrap);
    ImRect rect;
    // The height is at least 18, so even a short title fits the 16-pixel icon.
    UiResponse response = hover_only(ImVec2(size.x + ui_px(22), std::max(size.y, ui_px(18))), rect);
    float first_line = font != nullptr ? font->FontSize : ui_px(13);
    // Centres the icon on the first line. Where ui_px(16) is 16 and the font is 13, that gives (13
    // - 16) / 2 = -1.5, slightly above the text top; an empty title puts the icon 1 below.
    float icon_top = title.empty() ? ui_px(1) : (first_line - ui_px(16)) / 2;
    ImVec2 icon_min(rect.Min.x, rect.Min.y + icon_top);
    ui_draw_icon(icon, icon_min, ImVec2(icon_min.x + ui_px(16), icon_min.y + ui_px(16)), tint);
    draw_text(font, ImVec2(rect.Min.x + ui_px(22), rect.Min.y), palette.text, title, wrap);
    return response;
}

UiResponse ui_display_label(Rgba colour, std::string_view text) {
    label(ui_font(UiFamily::Display, 16), colour, to_upper_full(text), false);
    UiResponse response;
    response.hovered = ImGui::IsItemHovered();
    return response;
}

void ui_add_display_text(std::string_view text, float size, Rgba colour) {
    label(ui_font(UiFamily::Display, size), colour, to_upper_full(text), false);
}

UiResponse ui_tab_with_count(const SkinPalette& palette, std::string_view text, std::optional<unsigned> count,
                             bool selected) {
    ImFont* label_font = ui_font(UiFamily::Semibold, 14);
    ImFont* count_font = ui_font(UiFamily::Medium, 12);
    // Two spaces separate the count from the label. No count gives an empty string of zero width.
    std::string count_text = count ? "  " + std::to_string(*count) : "";
    ImVec2 label_size = text_size(label_font, text);
    ImVec2 count_size = text_size(count_font, count_text);
    ImVec2 padding(ui_px(kFramePaddingX), ui_px(kButtonPaddingY));
    // At least 34 high; the radius of 18 below makes the ends round.
    ImVec2 size(label_size.x + count_size.x + 2 * padding.x,
                std::max(ui_px(34), std::max(label_size.y, count_size.y) + 2 * padding.y));
    // The ID comes from the label text alone, so a changing count keeps the same ID.
    ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
    ImRect rect;
    UiResponse response = clickable(id, size, rect);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(rect.Min, rect.Max, u32(selected ? palette.accent : palette.panel), ui_px(18));
    if (!selected) draw->AddRect(rect.Min, rect.Max, u32(palette.border), ui_px(18), 0, 1.0f);
    float x = rect.Min.x + padding.x;
    float mid = (rect.Min.y + rect.Max.y) / 2;
    // The label and the count are each centred on their own height, because their fonts differ in
    // size.
    draw_text(label_font, ImVec2(x, mid - label_size.y / 2), selected ? palette.on_accent : palette.text, text);
    if (count)
        draw_text(count_font, ImVec2(x + label_size.x, mid - count_size.y / 2),
                  selected ? palette.on_accent : palette.muted, count_text);
    return response;
}

UiResponse ui_status_pill(Rgba fill, Rgba outline, std::string_view icon, std::string_view text, Rgba text_colour,
                          Rgba icon_tint) {
    ImFont* font = ui_font(UiFamily::Medium, 12);
    ImVec2 size = text_size(font, text);
    ImRect rect;
    // Width is the text plus 44: the icon is centred 19 in and spans 7 either side, the text
    // starts at 32, and 12 remain after it.
    UiResponse response = hover_only(ImVec2(size.x + ui_px(44), ui_px(28)), rect);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(rect.Min, rect.Max, u32(fill), ui_px(14));
    draw->AddRect(rect.Min, rect.Max, u32(outline), ui_px(14), 0, 1.0f);
    float mid = (rect.Min.y + rect.Max.y) / 2;
    ImVec2 c(rect.Min.x + ui_px(19), mid);
    ui_draw_icon(icon, ImVec2(c.x - ui_px(7), c.y - ui_px(7)), ImVec2(c.x + ui_px(7), c.y + ui_px(7)), icon_tint);
    draw_text(font, ImVec2(rect.Min.x + ui_px(32), mid - size.y / 2), text_colour, text);
    return response;
}

UiResponse ui_toggle_switch(const SkinPalette& palette, bool& value, std::string_view text) {
    ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
    ImRect rect;
    UiResponse response = clickable(id, ImVec2(ui_px(44), ui_px(24)), rect);
    // The value flips on the click frame, before t is read, so the animation heads for the new
    // state at once.
    if (response.clicked) {
        value = !value;
        response.changed = true;
    }
    float t = ui_animate_bool(id, value);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(rect.Min, rect.Max, u32(value ? palette.accent : palette.raised), ui_px(12));
    draw->AddRect(rect.Min, rect.Max, u32(value ? palette.accent : palette.border), ui_px(12), 0, 1.0f);
    // The knob centre moves from 12 in from the left edge to 12 in from the right edge, which on a
    // 44-wide track is 20 of travel.
    float x = (rect.Min.x + ui_px(12)) * (1 - t) + (rect.Max.x - ui_px(12)) * t;
    draw->AddCircleFilled(ImVec2(x, (rect.Min.y + rect.Max.y) / 2), ui_px(8),
                          u32(value ? palette.on_accent : palette.muted));
    if (keyboard_focused(id)) {
        // The focus ring sits 3 points plus one pixel outside the track.
        float grow = ui_px(3) + 1.0f;
        draw->AddRect(ImVec2(rect.Min.x - grow, rect.Min.y - grow), ImVec2(rect.Max.x + grow, rect.Max.y + grow),
                      u32(palette.accent2), ui_px(14), 0, 2.0f);
    }
    return response;
}

UiResponse ui_icon_button(const SkinPalette& palette, std::string_view icon, std::string_view text, bool selected) {
    ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
    ImRect rect;
    // Takes all the width left in the row and a fixed height of 44.
    UiResponse response = clickable(id, ImVec2(ImGui::GetContentRegionAvail().x, ui_px(44)), rect);
    std::string hover_key = std::string(text) + "h";
    // The ID comes from the text plus "h", which keeps the hover fade apart from the button's own
    // ID.
    float h = ui_animate_bool(ImGui::GetID(hover_key.c_str()), response.hovered);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float radius = ui_px(10);
    if (selected) {
        draw->AddRectFilled(rect.Min, rect.Max, u32(palette.accent_tint), radius);
        // A 3-pixel accent bar marks the left edge of the selected entry.
        draw->AddRectFilled(rect.Min, ImVec2(rect.Min.x + ui_px(3), rect.Max.y), u32(palette.accent), ui_px(2));
    } else if (h > 0.0f) {
        // The raised fill fades in with h as the pointer stays over the button.
        draw->AddRectFilled(rect.Min, rect.Max, u32(ui_fade(palette.raised, h)), radius);
    }
    if (keyboard_focused(id))
        draw->AddRect(ImVec2(rect.Min.x + 1, rect.Min.y + 1), ImVec2(rect.Max.x - 1, rect.Max.y - 1),
                      u32(palette.accent2), radius, 0, 2.0f);
    float mid = (rect.Min.y + rect.Max.y) / 2;
    ImVec2 c(rect.Min.x + ui_px(26), mid);
    ui_draw_icon(icon, ImVec2(c.x - ui_px(9), c.y - ui_px(9)), ImVec2(c.x + ui_px(9), c.y + ui_px(9)),
                 selected ? palette.accent : palette.muted);
    ImFont* font = ui_font(selected ? UiFamily::Semibold : UiFamily::Medium, 14);
    ImVec2 size = text_size(font, text);
    draw_text(font, ImVec2(rect.Min.x + ui_px(48), mid - size.y / 2), selected ? palette.text : palette.muted, text);
    return response;
}

UiResponse ui_icon_badge(const SkinPalette& palette, std::string_view icon, float side, Rgba tint) {
    ImRect rect;
    UiResponse response = hover_only(ImVec2(ui_px(side), ui_px(side)), rect);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // With side 40, the radius is floor(10) = 10 and the inset is 10.4 on each side, before ui_px,
    // which leaves the icon about 19.2 wide.
    float radius = ui_px(std::floor(side * 0.25f));
    draw->AddRectFilled(rect.Min, rect.Max, u32(palette.raised), radius);
    draw->AddRect(rect.Min, rect.Max, u32(palette.border), radius, 0, 1.0f);
    float inset = ui_px(0.26f * side);
    ui_draw_icon(icon, ImVec2(rect.Min.x + inset, rect.Min.y + inset), ImVec2(rect.Max.x - inset, rect.Max.y - inset),
                 tint);
    return response;
}

UiResponse ui_page_button(const SkinPalette& palette, UiButtonStyle style, std::string_view text) {
    const bool primary = style == UiButtonStyle::Primary;
    ImFont* font = ui_font(UiFamily::Display, 15);
    // Shown in uppercase, but the ID below comes from the original text.
    std::string upper = to_upper_full(text);
    ImVec2 size = text_size(font, upper);
    ImVec2 padding(ui_px(kFramePaddingX), ui_px(kButtonPaddingY));
    ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
    ImRect rect;
    UiResponse response =
        clickable(id, ImVec2(size.x + 2 * padding.x, std::max(ui_px(40), size.y + 2 * padding.y)), rect);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float radius = ui_px(10);
    bool held = ImGui::IsItemActive();
    // Only a secondary button changes its fill while held; a primary one always fills with accent.
    Rgba fill = primary ? palette.accent : (held ? palette.accent_tint : palette.raised);
    draw->AddRectFilled(rect.Min, rect.Max, u32(fill), radius);
    if (!primary)
        draw->AddRect(rect.Min, rect.Max, u32(response.hovered ? palette.muted : palette.border), radius, 0, 1.0f);
    // A hovered primary button gets an extra translucent fill drawn over the accent.
    if (primary && response.hovered) draw->AddRectFilled(rect.Min, rect.Max, u32(Rgba{18, 18, 18, 18}), radius);
    draw_text(font, ImVec2(rect.Min.x + padding.x, (rect.Min.y + rect.Max.y) / 2 - size.y / 2),
              primary ? palette.on_accent : palette.text, upper);
    return response;
}

}  // namespace quorrel
