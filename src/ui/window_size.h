#pragma once
// How big the window may be made. Everything in it is laid out in points times the UI scale, so
// the smallest window that shows every page whole grows with the scale; and growing it must not
// push it off the screen it is on.
#include <optional>

namespace quorrel {

struct UiWindowSize {
    int width = 0, height = 0;
    bool operator==(const UiWindowSize&) const = default;
};

// A rectangle of the screen in pixels: a window's inner area, or a monitor's work area (what the
// desktop's panels leave free).
struct UiScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const UiScreenRect&) const = default;
};

// The smallest inner size at scale 1 and below.
inline constexpr UiWindowSize kSmallestWindow{860, 560};

// The smallest inner size at a configured UI scale: kSmallestWindow times the zoom the scale gives
// (ui_zoom_for_scale) when that is above 1, and never more than `work_area` in either direction
// (a window bigger than its screen cannot be shown whole). An unknown or empty work area caps
// nothing.
UiWindowSize ui_min_window_size(float ui_scale, std::optional<UiScreenRect> work_area);

// `window` grown to at least `min` with its top-left corner kept; where the growth takes it past
// the right or bottom edge of `work_area`, it moves back by as much as it grew, never past the
// work area's left or top edge.
UiScreenRect ui_window_grown_to(const UiScreenRect& window, UiWindowSize min, std::optional<UiScreenRect> work_area);

}  // namespace quorrel
