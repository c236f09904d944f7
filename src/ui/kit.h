#pragma once
// The widget kit: the headings, cards, chips, pills, switches, navigation items and icon tiles
// every page shares. Each draws into the current ImGui window on the UI thread with the colours of
// the palette it is given; sizes are points (the zoom applies). Page titles, display labels,
// display texts and page buttons show their text upper-cased; the others show it as given.
// ImGui 1.86 has no accessibility roles, so the widgets report none.
#include <optional>
#include <string>
#include <string_view>

#include "ui/theme.h"

namespace quorrel {

// What a widget did this frame.
struct UiResponse {
    bool hovered = false;
    bool clicked = false;
    bool changed = false;
};

enum class UiButtonStyle { Primary, Secondary };

void ui_page_title(const SkinPalette& palette, std::string_view title, std::string_view subtitle);
UiResponse ui_card_header(const SkinPalette& palette, std::string_view icon, std::string_view title, Rgba tint);
UiResponse ui_display_label(Rgba colour, std::string_view text);
// Draws the text upper-cased in the display family at `size`.
void ui_add_display_text(std::string_view text, float size, Rgba colour);
UiResponse ui_tab_with_count(const SkinPalette& palette, std::string_view label, std::optional<unsigned> count,
                             bool selected);
UiResponse ui_status_pill(Rgba fill, Rgba outline, std::string_view icon, std::string_view text, Rgba text_colour,
                          Rgba icon_tint);
UiResponse ui_toggle_switch(const SkinPalette& palette, bool& value, std::string_view label);
UiResponse ui_icon_button(const SkinPalette& palette, std::string_view icon, std::string_view text, bool selected);
UiResponse ui_icon_badge(const SkinPalette& palette, std::string_view icon, float side, Rgba tint);
UiResponse ui_page_button(const SkinPalette& palette, UiButtonStyle style, std::string_view label);

// The height of one interactive widget (36 points) in pixels: rows that hold a widget or stand in
// line with widgets are at least this high.
float ui_interact_height();

// Vertical space of exactly `points` between the item above and the item below, on top of the one
// item spacing that separates them anyway (an empty item would add the spacing a second time).
void ui_space(float points);

// Pushes frame padding of `horizontal` points and whatever vertical padding makes a single-line
// field in the current font exactly one interact height high. Pop it with ImGui::PopStyleVar().
void ui_push_field_padding(float horizontal);

// A collapsible section header as tall as every interactive widget, showing the pointing hand. It
// has the look of every other interactive widget: idle `raised` with a 1 px `border` outline,
// hovered with a `muted` one, pressed `accent_tint` with a 1.5 px `accent` one.
bool ui_collapsing_header(const char* label);

// The current window's vertical scroll bar, drawn over the window's right edge instead of beside
// its content: the window is begun with ImGuiWindowFlags_NoScrollbar, so that no width is kept for
// a bar. Made right after the window begins, it takes the pointer in its lane before the content
// under it; drawn after the content, it shows above it. Away from the window nothing shows; with
// the pointer over the window a bar 2 wide; on the bar or while it is dragged 10 wide. Nothing
// shows either before the pointer has been seen over the program's window (moved, scrolled or
// pressed): a window that opens under a resting pointer shows no bar. Made every frame.
class UiFloatingScrollBar {
public:
    UiFloatingScrollBar();
    void draw(const SkinPalette& palette) const;

private:
    bool m_scrolls = false;
    bool m_on_bar = false;
    bool m_held = false;
    bool m_over_area = false;
    float m_top = 0, m_right = 0, m_bottom = 0;
    float m_handle_top = 0, m_handle = 0;
};

// Shows the pointing hand while the last item is hovered: every clickable widget does.
void ui_hand_over_last_item();

// Moves an animated value towards `target` (0 or 1) over the look's animation time, per widget
// id; with reduce motion it jumps.
float ui_animate_bool(unsigned id, bool target);

}  // namespace quorrel
