#pragma once
// Layout pieces the Now playing and Settings pages share: a vertical region of a fixed width (its
// lines start at its left edge, and wrapping and right alignment end at its right edge), the
// content card every page draws its blocks in, and plain text in a family, size and colour. Sizes
// given to these functions are window pixels (callers convert points with ui_px).
#include <memory>
#include <string_view>

#include "ui/fonts.h"
#include "ui/theme.h"

struct ImDrawList;
struct ImDrawListSplitter;
struct ImGuiStyle;

namespace quorrel {

// The card's inner margin and outline in points: its content is 38 narrower than the card.
inline constexpr float kCardMargin = 18;
inline constexpr float kCardChrome = 2 * kCardMargin + 2;

class UiRegion {
public:
    explicit UiRegion(float width);
    ~UiRegion();
    UiRegion(const UiRegion&) = delete;
    UiRegion& operator=(const UiRegion&) = delete;

private:
    float m_left = 0;
    float m_right = 0;
    float m_saved_work = 0;
    float m_saved_content = 0;
};

// A card `outer_width` pixels wide at the cursor: fill `panel`, 1 px `border` outline, corner
// radius 14, inner margin 18. The content drawn while it lives is laid out inside; the frame is
// drawn behind it when it ends.
class UiCard {
public:
    UiCard(const SkinPalette& palette, float outer_width);
    ~UiCard();
    UiCard(const UiCard&) = delete;
    UiCard& operator=(const UiCard&) = delete;
    float content_width() const { return m_content_width; }

private:
    const SkinPalette& m_palette;
    float m_left = 0;
    float m_top = 0;
    float m_content_width = 0;
    ImDrawList* m_draw = nullptr;
    std::unique_ptr<ImDrawListSplitter> m_splitter;  // its own, so cards may hold cards
    std::unique_ptr<UiRegion> m_region;
};

// A label in the family at `size` points; `wrap` breaks it at the region's right edge.
void ui_text(UiFamily family, float size, Rgba colour, std::string_view text, bool wrap = false);

// The height of one line of the family at `size` points, in pixels.
float ui_line_height(UiFamily family, float size);
// The width of `text` in the family at `size` points, in pixels.
float ui_text_width(UiFamily family, float size, std::string_view text);

// The width, in pixels, at which a tooltip's text wraps in a window `viewport_width` pixels wide: a
// readable line of at most 480 points, and never wider than the tooltip can be while it stays
// between the window's edges (its own padding, and the margin the toolkit keeps at the edges).
float ui_tooltip_wrap_width(float viewport_width, const ImGuiStyle& style);
// A tooltip at the pointer showing `text` whole, its lines wrapped to fit in the window.
void ui_wrapped_tooltip(std::string_view text);

// A one-line label cut with "…" to `max_width` pixels; hovering a cut label shows it whole, in a
// tooltip that wraps within the window.
void ui_text_one_line(UiFamily family, float size, Rgba colour, std::string_view text, float max_width);

}  // namespace quorrel
