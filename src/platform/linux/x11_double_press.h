#pragma once
// Presses of the primary button as the X server reported them: where they happened and whether
// one was the second of a double press by the server's own event times. The window draws a frame
// between two looks at its input, and a slow frame (software rendering, a loaded machine) can
// stretch the time between two presses past any double-click limit, or let the pointer move on
// before the frame looks at where the button went down.
#include <optional>

namespace quorrel::x11 {

// Starts watching the presses that reach `display` (an Xlib Display*, GLFW's); once per process.
void watch_double_presses(void* display);

struct PrimaryPress {
    bool is_double = false;  // less than 0.3 s (server time) after the press before it
    int x = 0, y = 0;        // in the window
    int root_x = 0, root_y = 0;
};

// The next press of the primary button, in the order the window handles them. Xlib reads events
// off the wire earlier than the window handles them (during any request that waits for a reply),
// so the presses wait in a short queue until the handler of the press asks.
std::optional<PrimaryPress> next_primary_press();

}  // namespace quorrel::x11
