#pragma once
// The native window runner: one borderless window with an OpenGL 3 context, Dear ImGui on top,
// driven on the calling (main) thread until the window closes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/app.h"
#include "util/result.h"

namespace quorrel {

struct WindowOptions {
    std::string title = "Quorrel Desktop";
    // The first inner size; the window is made bigger when the UI scale needs more
    // (ui_min_window_size).
    int width = 1280;
    int height = 800;
    bool decorated = false;
    // RGBA pixels of the window icon, row by row.
    int icon_width = 0;
    int icon_height = 0;
    std::vector<uint8_t> icon_rgba;
};

// Opens the window, builds the app with ui_create_app and draws frames until the window closes
// (its close button, the window manager, or SIGINT/SIGTERM). The window is kept at least as big as
// the applied UI scale needs, on the screen it is on. Fails with a description when no window can
// be opened (no display, no OpenGL 3 context).
Status run_window(const WindowOptions& options, UiHandles handles);


}  // namespace quorrel
