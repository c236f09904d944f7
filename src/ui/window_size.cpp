/*
 * Works out the smallest window size for a UI scale, capped by the monitor's work area. It also
 * grows a window to that size, moving it back left or up so the growth does not push it past the
 * work area's right or bottom edge.
 */
#include "ui/window_size.h"

#include <algorithm>
#include <cmath>

#include "ui/theme.h"

namespace quorrel {

namespace {

// A work area counts only when its width and height are both positive. An unknown or empty one
// changes neither sizes nor positions.
bool known(const std::optional<UiScreenRect>& area) { return area && area->width > 0 && area->height > 0; }

// How far a span [start, start + size) that grew from `old_size` moves back to end inside
// [area_start, area_start + area_size).
int moved_back(int start, int size, int old_size, int area_start, int area_size) {
    const int past = start + size - (area_start + area_size);
    if (past <= 0) return start;
    // The move back is limited three ways: by the overshoot, by how much the span grew, and by the
    // room left before the area's start. Example: area [0,1000), start 300, grown from 600 to 860;
    // past is 160, back is min(160,260,300)=160, so the new start is 140.
    const int back = std::min({past, size - old_size, std::max(0, start - area_start)});
    return start - back;
}

}  // namespace

UiWindowSize ui_min_window_size(float ui_scale, std::optional<UiScreenRect> work_area) {
    // Zooms below 1 are raised to 1, so any scale at or under 1 keeps kSmallestWindow.
    const float zoom = std::max(1.0f, ui_zoom_for_scale(ui_scale));
    UiWindowSize size{static_cast<int>(std::lround(kSmallestWindow.width * zoom)),
                      static_cast<int>(std::lround(kSmallestWindow.height * zoom))};
    if (known(work_area)) {
        size.width = std::min(size.width, work_area->width);
        size.height = std::min(size.height, work_area->height);
    }
    return size;
}

UiScreenRect ui_window_grown_to(const UiScreenRect& window, UiWindowSize min, std::optional<UiScreenRect> work_area) {
    UiScreenRect grown = window;
    grown.width = std::max(window.width, min.width);
    grown.height = std::max(window.height, min.height);
    if (known(work_area)) {
        grown.x = moved_back(grown.x, grown.width, window.width, work_area->x, work_area->width);
        grown.y = moved_back(grown.y, grown.height, window.height, work_area->y, work_area->height);
    }
    return grown;
}

}  // namespace quorrel
