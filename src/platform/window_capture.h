#pragma once
// Pictures a game window's client area without touching the screen: the window is found by its
// class and the beginning of its title, and its contents are read from the server's off-screen
// copy, so a window covered by others (OBS, a browser) is still pictured as the game drew it.
#include <optional>
#include <string_view>

#include "platform/window_picture.h"
#include "util/result.h"

namespace quorrel {

// Smallest client area worth pictures: anything smaller is a launcher or splash window.
inline constexpr int kMinCaptureSide = 400;

// Finds the window and pictures its client area.
// - A non-empty `class_name` walks the top-level windows whose class (either part of WM_CLASS)
//   equals it, topmost first, and takes the first whose title (its first 255 characters) begins
//   byte for byte with `title_prefix`.
// - An empty `class_name` takes the active window, when its title begins with `title_prefix`.
// - An empty prefix matches every title. The first match is the only candidate: when it then
//   fails a later test (minimised, smaller than 400 x 400, gone), nothing is captured.
// Returns none on every failure; it never reports why.
std::optional<WindowPicture> capture_window_picture(std::string_view title_prefix, std::string_view class_name);

// The same search and capture on the display named `display` (empty: the environment's DISPLAY),
// saying why nothing was captured. Errors of the display server are handled request by request,
// so a window that vanishes mid-capture only ends this call.
Result<WindowPicture> capture_window_picture_on(std::string_view display, std::string_view title_prefix,
                                                std::string_view class_name);

}  // namespace quorrel
