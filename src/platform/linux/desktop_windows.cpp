/*
 * Lists the user's top-level X11 windows with their process ids and titles, and finds the process
 * behind one given window, each over a connection opened for that call alone. Small helpers each
 * query one property or attribute of one window: whether it is shown, whether it belongs to
 * another window, its process id and whether it covers the screen. list_desktop_windows runs every
 * top-level window through the first three and then describes the active window;
 * desktop_window_process tries a window id first and falls back to matching class and title. Both
 * throw their answer away when the connection reports itself broken after the queries, rather than
 * return a partial one.
 */
#include "platform/desktop_windows.h"

#include <algorithm>

#include "platform/linux/x11.h"

namespace quorrel {

namespace {

// ICCCM WM_STATE value of a minimised window: it stays one of the user's windows although it is
// not mapped.
constexpr std::uint32_t kIconicState = 3;

// Shown means viewable, or unmapped but marked iconic in WM_STATE, so minimised windows stay in
// the list; a failed attributes request answers false.
bool is_shown(x11::Connection& c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    x11::Owned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), &error));
    // Takes ownership of the error reply, if any, so it is freed on every return path.
    x11::Owned<xcb_generic_error_t> error_owner(error);
    if (!attributes) return false;  // the window is gone
    if (attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
    // Reads at most one value; a window without WM_STATE gives an empty list and counts as not
    // shown.
    std::vector<std::uint32_t> state = x11::read_u32_list(c, window, "WM_STATE", 1);
    return !state.empty() && state[0] == kIconicState;
}

// True when WM_TRANSIENT_FOR names a real window; the list leaves such windows out, keeping only
// windows that belong to no other.
bool has_owner(x11::Connection& c, xcb_window_t window) {
    std::vector<std::uint32_t> owner = x11::read_u32_list(c, window, "WM_TRANSIENT_FOR", 1);
    return !owner.empty() && owner[0] != XCB_WINDOW_NONE;
}

// _NET_WM_PID is optional; both a missing property and a value of 0 give nothing, and
// list_desktop_windows then skips the window.
std::optional<std::uint32_t> window_pid(x11::Connection& c, xcb_window_t window) {
    std::vector<std::uint32_t> pid = x11::read_u32_list(c, window, "_NET_WM_PID", 1);
    if (pid.empty() || pid[0] == 0) return std::nullopt;
    return pid[0];
}

// Fullscreen either by the window manager's state list (up to 64 atoms read) or by size alone: a
// 1920x1080 window on a 1920x1080 screen counts, a 1920x1050 one does not, whatever its position.
bool is_fullscreen(x11::Connection& c, xcb_window_t window) {
    const xcb_atom_t fullscreen_state = c.atom("_NET_WM_STATE_FULLSCREEN");
    // When the atom cannot be interned the state list is not read and only the size test decides.
    if (fullscreen_state != XCB_ATOM_NONE) {
        std::vector<std::uint32_t> states = x11::read_u32_list(c, window, "_NET_WM_STATE", 64);
        if (std::find(states.begin(), states.end(), fullscreen_state) != states.end()) return true;
    }
    xcb_generic_error_t* error = nullptr;
    x11::Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), &error));
    x11::Owned<xcb_generic_error_t> error_owner(error);
    if (!geometry) return false;
    const xcb_screen_t* screen = c.screen();
    return geometry->width >= screen->width_in_pixels && geometry->height >= screen->height_in_pixels;
}

}  // namespace

DesktopWindows list_desktop_windows(std::string_view display) {
    DesktopWindows result;
    Result<x11::Connection> opened = x11::Connection::open(display);
    // A display that cannot be opened gives an empty answer, not an error.
    if (!opened) return result;
    x11::Connection& c = *opened;

    for (xcb_window_t window : x11::top_level_windows(c)) {
        if (!is_shown(c, window) || has_owner(c, window)) continue;
        std::optional<std::uint32_t> pid = window_pid(c, window);
        if (!pid) continue;
        std::string title = x11::read_title(c, window, kDesktopTitleMaxChars);
        // Windows without a title are left out of the list.
        if (title.empty()) continue;
        result.windows.push_back(DesktopWindow{*pid, std::move(title)});
    }

    // The foreground window skips the shown, owner and title filters above: it is reported
    // whenever it has a process id, even with an empty title.
    if (std::optional<xcb_window_t> active = x11::active_window(c)) {
        if (std::optional<std::uint32_t> pid = window_pid(c, *active)) {
            result.foreground = ForegroundWindow{*pid, x11::read_title(c, *active, kDesktopTitleMaxChars),
                                                 is_fullscreen(c, *active)};
        }
    }
    // A connection that broke during any query discards the list and the foreground alike.
    if (c.broken()) return {};
    return result;
}

std::optional<uint32_t> desktop_window_process(uint32_t window_id, std::string_view title,
                                               std::string_view window_class, std::string_view display) {
    Result<x11::Connection> opened = x11::Connection::open(display);
    if (!opened) return std::nullopt;
    x11::Connection& c = *opened;
    std::optional<std::uint32_t> pid;
    // The given id wins only while that window is still shown; otherwise the window is looked for
    // by class and title.
    if (window_id != XCB_WINDOW_NONE && is_shown(c, window_id)) {
        pid = window_pid(c, window_id);
    } else {
        for (xcb_window_t window : x11::top_level_windows(c)) {
            auto names = x11::read_wm_class(c, window);
            if (!names || names->first != window_class) continue;
            if (x11::read_title(c, window, kDesktopTitleMaxChars) != title) continue;
            // The first window matching both class and title ends the search, even when it has no
            // process id.
            pid = window_pid(c, window);
            break;
        }
    }
    if (c.broken()) return std::nullopt;
    return pid;
}

}  // namespace quorrel
