#pragma once
// The programs' windows on the desktop, as game detection sees them: which process shows which
// title, and which window the user works in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

// Titles are cut to this many characters (what a title bar can hold; games never use more).
inline constexpr std::size_t kDesktopTitleMaxChars = 255;

struct DesktopWindow {
    uint32_t pid = 0;
    std::string title;  // valid UTF-8, never empty
};

struct ForegroundWindow {
    uint32_t pid = 0;
    std::string title;  // may be empty
    // The window covers at least its whole monitor (or the window manager shows it full-screen).
    bool fullscreen = false;
};

struct DesktopWindows {
    // Visible top-level windows that belong to no other window and carry a title, topmost first.
    std::vector<DesktopWindow> windows;
    std::optional<ForegroundWindow> foreground;
};

// Reads the desktop of `display` (empty: the session's own). Without a reachable display the
// answer is empty: no windows and no foreground.
DesktopWindows list_desktop_windows(std::string_view display = {});

// The process that shows the window OBS Studio's X11 window capture names: window `window_id` of
// `display` (empty: the session's own) while it exists; when it is gone (the program was started
// again), the topmost top-level window with that title and class (the first part of WM_CLASS), as
// OBS itself finds the window again. Nothing when neither is there or the window names no process.
std::optional<uint32_t> desktop_window_process(uint32_t window_id, std::string_view title,
                                               std::string_view window_class, std::string_view display = {});

}  // namespace quorrel
