#pragma once
// The window's own frame: it has no title bar or borders of the system's, so the empty parts of
// the top bar and the top of the side bar move it (and maximise it on a double click), and thin
// bands along its edges resize it, with a 1 px outline that shows where the window ends.
#include <optional>

#include "platform/window_commands.h"
#include "ui/app.h"

namespace quorrel {

// The resize band the pointer at (x, y) is in, in a window of `width` x `height` pixels: closer
// than 6 px to an edge counts as on it, and on a side edge and the top or bottom edge at once is a
// corner. None in the middle of the window.
std::optional<WindowEdge> ui_resize_edge(float x, float y, float width, float height);

// Makes the rectangle (window pixels) drag the window, and a double click on it toggle maximise.
// Every widget drawn over it takes the pointer first.
void ui_window_drag_area(UiApp& app, float min_x, float min_y, float max_x, float max_y);

// The outline and the resize bands; nothing while the window is maximized or fullscreen.
void ui_window_resize_edges(UiApp& app);

}  // namespace quorrel
