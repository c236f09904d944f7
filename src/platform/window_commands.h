#pragma once
// What the window's own chrome asks of the native window it draws in. The window has no title bar
// or borders of the system's, so moving, resizing, maximising and minimising all start from our
// own widgets. Under a window manager that offers it, a move or resize is handed to the manager,
// which then follows the pointer itself; with no window manager the window follows the pointer by
// hand, frame by frame, while the primary button is held.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

struct GLFWwindow;

namespace quorrel {

enum class WindowEdge : uint8_t { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

class WindowCommands {
public:
    // Must be made before the toolkit installs its own input callbacks on `window` (they chain to
    // the one this installs), and destroyed before the window. The window's smallest size starts
    // at `min_width` x `min_height` (see set_min_size).
    WindowCommands(GLFWwindow* window, int min_width, int min_height);
    ~WindowCommands();
    WindowCommands(const WindowCommands&) = delete;
    WindowCommands& operator=(const WindowCommands&) = delete;

    // The window's smallest inner size: the window manager is told, and a resize by hand stops
    // there. A window already smaller keeps its size (the caller makes it bigger).
    void set_min_size(int min_width, int min_height);

    void set_maximized(bool maximized);
    void set_minimized();
    bool maximized() const;
    bool fullscreen() const;

    // Starts moving the window with the pointer until the primary button is released. `grab_x`,
    // `grab_y`: where the button went down, in window pixels (the window catches up with the
    // pointer from there).
    void start_drag(double grab_x, double grab_y);
    // Starts resizing the window along `edge` until the primary button is released.
    void start_resize(WindowEdge edge);

    // The resize cursor of `edge` while the pointer is over a resize band; none hands the cursor
    // back to the toolkit.
    void show_resize_cursor(std::optional<WindowEdge> edge);

    // Once per frame: a move or resize done by hand follows the pointer, and ends when the button
    // is up.
    void follow_pointer();

    // The primary button as the toolkit should see it this frame, given what the toolkit's own
    // input code made of it (`toolkit_down`). The toolkit looks at the button once per frame, so a
    // slow frame can hide a press (a release and the next press between two frames: the button
    // seems to stay down) or stretch a double click past its time limit; and a window manager
    // that moves or resizes the window takes the button's release. Call once per frame.
    struct PrimaryButton {
        bool down = false;
        // This frame's press came less than 0.3 s after the one before it, as the user made them.
        bool double_press = false;
    };
    PrimaryButton primary_button(bool toolkit_down);

    // Where the latest press the toolkit has seen went down, in window pixels (none before the
    // first): the pointer may have moved on by the time a slow frame looks at the press.
    std::optional<std::pair<double, double>> press_position() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

}  // namespace quorrel
