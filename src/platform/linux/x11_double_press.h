#pragma once
// Double presses of the primary button told apart by the X server's own event times. The window
// draws a frame between two looks at its input, and a slow frame (software rendering, a loaded
// machine) can stretch the time between two presses as the program sees them past any
// double-click limit; the server stamped them when the user pressed.

namespace quorrel::x11 {

// Starts watching the presses that reach `display` (an Xlib Display*, GLFW's); once per process.
void watch_double_presses(void* display);

// For each press of the primary button, in the order the window handles them: whether it came
// less than 0.3 s (server time) after the one before it. Xlib reads events off the wire earlier
// than the window handles them (during any request that waits for a reply), so the answers wait
// in a short queue until the handler of the press asks.
bool next_press_is_double();

}  // namespace quorrel::x11
