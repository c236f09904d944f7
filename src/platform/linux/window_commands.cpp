// X11: moves and resizes go to an EWMH window manager through _NET_WM_MOVERESIZE when one runs,
// and are done by hand otherwise. Everything speaks XCB on GLFW's own display connection, because
// the implicit pointer grab of the button press belongs to that connection: it must let go of the
// pointer before the manager can take it.
#include "platform/window_commands.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib-xcb.h>
#include <X11/cursorfont.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/x11_double_press.h"

// GLFW's two X11 accessors. Its glfw3native.h would declare them too, but it also pulls in the
// XRandR headers for monitor functions this file has no use for.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

namespace quorrel {

namespace {

template <class T>
struct Freed {
    T* p = nullptr;
    ~Freed() { std::free(p); }
};

xcb_atom_t existing_atom(xcb_connection_t* c, std::string_view name) {
    auto cookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.data());
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, cookie, nullptr)};
    return reply.p != nullptr ? reply.p->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Up to `max_items` 32-bit values of a property; empty when the window or property is missing.
std::vector<uint32_t> read_u32s(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                uint32_t max_items) {
    std::vector<uint32_t> values;
    if (property == XCB_ATOM_NONE) return values;
    auto cookie = xcb_get_property(c, 0, window, property, type, 0, max_items);
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(c, cookie, nullptr)};
    if (reply.p == nullptr || reply.p->format != 32) return values;
    const int count = xcb_get_property_value_length(reply.p) / 4;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.p));
    values.assign(data, data + std::max(0, count));
    return values;
}

// _NET_WM_MOVERESIZE directions.
uint32_t ewmh_direction(WindowEdge edge) {
    switch (edge) {
        case WindowEdge::NorthWest: return 0;
        case WindowEdge::North: return 1;
        case WindowEdge::NorthEast: return 2;
        case WindowEdge::East: return 3;
        case WindowEdge::SouthEast: return 4;
        case WindowEdge::South: return 5;
        case WindowEdge::SouthWest: return 6;
        case WindowEdge::West: return 7;
    }
    return 0;
}
constexpr uint32_t kEwmhMove = 8;

uint16_t cursor_glyph(WindowEdge edge) {
    switch (edge) {
        case WindowEdge::NorthWest: return XC_top_left_corner;
        case WindowEdge::NorthEast: return XC_top_right_corner;
        case WindowEdge::SouthWest: return XC_bottom_left_corner;
        case WindowEdge::SouthEast: return XC_bottom_right_corner;
        case WindowEdge::East:
        case WindowEdge::West: return XC_sb_h_double_arrow;
        case WindowEdge::North:
        case WindowEdge::South: return XC_sb_v_double_arrow;
    }
    return XC_left_ptr;
}

bool touches_west(WindowEdge e) {
    return e == WindowEdge::West || e == WindowEdge::NorthWest || e == WindowEdge::SouthWest;
}
bool touches_east(WindowEdge e) {
    return e == WindowEdge::East || e == WindowEdge::NorthEast || e == WindowEdge::SouthEast;
}
bool touches_north(WindowEdge e) {
    return e == WindowEdge::North || e == WindowEdge::NorthWest || e == WindowEdge::NorthEast;
}
bool touches_south(WindowEdge e) {
    return e == WindowEdge::South || e == WindowEdge::SouthWest || e == WindowEdge::SouthEast;
}

}  // namespace

struct WindowCommands::State {
    GLFWwindow* window = nullptr;
    int min_width = 1, min_height = 1;
    xcb_connection_t* xcb = nullptr;
    xcb_window_t xid = 0;
    xcb_window_t root = 0;

    enum class ByHand { Idle, Move, Resize };
    ByHand by_hand = ByHand::Idle;
    WindowEdge edge = WindowEdge::East;
    double grab_x = 0, grab_y = 0;                           // a move: the pointer in window pixels
    double start_px = 0, start_py = 0;                       // a resize: the pointer on the screen
    int start_x = 0, start_y = 0, start_w = 0, start_h = 0;  // and the window then

    // The primary button between the events and the toolkit's frames.
    bool taken = false;          // a window manager holds it (until the next press)
    int presses = 0;             // presses handled since the last frame
    std::optional<x11::PrimaryPress> latest;  // the latest press handled
    bool shown_down = false;                  // what the toolkit was told last frame
    std::optional<x11::PrimaryPress> owed;    // a press hidden by a slow frame, shown next frame
    std::optional<x11::PrimaryPress> seen;    // the latest press the toolkit has seen
    GLFWmousebuttonfun previous_callback = nullptr;

    xcb_font_t cursor_font = 0;
    std::array<xcb_cursor_t, 8> cursors{};
    std::optional<WindowEdge> shown_cursor;

    // Atoms found so far. An atom keeps its value for as long as the X server runs, so each costs
    // one round trip once it exists; a missing one (no window manager has made it yet) is asked
    // for again next time.
    mutable std::map<std::string, xcb_atom_t, std::less<>> known_atoms;

    xcb_atom_t atom(std::string_view name) const {
        if (auto it = known_atoms.find(name); it != known_atoms.end()) return it->second;
        const xcb_atom_t found = existing_atom(xcb, name);
        if (found != XCB_ATOM_NONE) known_atoms.emplace(std::string(name), found);
        return found;
    }

    // The pointer on the screen, from GLFW's window position and window-relative pointer.
    void pointer_on_screen(double& x, double& y) const {
        double cx = 0, cy = 0;
        int wx = 0, wy = 0;
        glfwGetCursorPos(window, &cx, &cy);
        glfwGetWindowPos(window, &wx, &wy);
        x = wx + cx;
        y = wy + cy;
    }

    // A running EWMH window manager that moves and resizes windows on request.
    bool manager_moves_windows() const {
        xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        xcb_atom_t supported = atom("_NET_SUPPORTED");
        xcb_atom_t moveresize = atom("_NET_WM_MOVERESIZE");
        if (check == XCB_ATOM_NONE || supported == XCB_ATOM_NONE || moveresize == XCB_ATOM_NONE) return false;
        auto manager = read_u32s(xcb, root, check, XCB_ATOM_WINDOW, 1);
        if (manager.empty()) return false;
        // A manager that went away leaves its property on the root: its own window must still
        // point at itself.
        auto self = read_u32s(xcb, manager[0], check, XCB_ATOM_WINDOW, 1);
        if (self.empty() || self[0] != manager[0]) return false;
        auto atoms = read_u32s(xcb, root, supported, XCB_ATOM_ATOM, 4096);
        return std::find(atoms.begin(), atoms.end(), moveresize) != atoms.end();
    }

    void send_moveresize(double root_x, double root_y, uint32_t direction) {
        xcb_atom_t moveresize = atom("_NET_WM_MOVERESIZE");
        // The press gave this connection an implicit grab; the manager can only grab the pointer
        // once it is released.
        xcb_ungrab_pointer(xcb, XCB_CURRENT_TIME);
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xid;
        event.type = moveresize;
        event.data.data32[0] = static_cast<uint32_t>(std::lround(root_x));
        event.data.data32[1] = static_cast<uint32_t>(std::lround(root_y));
        event.data.data32[2] = direction;
        event.data.data32[3] = 1;  // the primary button
        event.data.data32[4] = 1;  // asked for by an application
        xcb_send_event(xcb, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(xcb);
        taken = true;
    }

    xcb_cursor_t cursor_for(WindowEdge edge) {
        xcb_cursor_t& cursor = cursors[static_cast<size_t>(edge)];
        if (cursor != 0) return cursor;
        if (cursor_font == 0) {
            cursor_font = xcb_generate_id(xcb);
            xcb_open_font(xcb, cursor_font, 6, "cursor");
        }
        cursor = xcb_generate_id(xcb);
        const uint16_t glyph = cursor_glyph(edge);
        xcb_create_glyph_cursor(xcb, cursor, cursor_font, cursor_font, glyph, glyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF,
                                0xFFFF);
        return cursor;
    }

    static void on_button(GLFWwindow* window, int button, int action, int mods) {
        auto* self = static_cast<State*>(glfwGetWindowUserPointer(window));
        if (self == nullptr) return;
        if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_PRESS) {
            self->taken = false;
            ++self->presses;
            self->latest = x11::next_primary_press();
        }
        if (self->previous_callback != nullptr) self->previous_callback(window, button, action, mods);
    }
};

WindowCommands::WindowCommands(GLFWwindow* window, int min_width, int min_height) : m(std::make_unique<State>()) {
    m->window = window;
    set_min_size(min_width, min_height);
    Display* display = glfwGetX11Display();
    if (display != nullptr) {
        m->xcb = XGetXCBConnection(display);
        m->xid = static_cast<xcb_window_t>(glfwGetX11Window(window));
        m->root = static_cast<xcb_window_t>(DefaultRootWindow(display));
        x11::watch_double_presses(display);
    }
    glfwSetWindowUserPointer(window, m.get());
    m->previous_callback = glfwSetMouseButtonCallback(window, &State::on_button);
}

WindowCommands::~WindowCommands() {
    glfwSetMouseButtonCallback(m->window, m->previous_callback);
    glfwSetWindowUserPointer(m->window, nullptr);
    if (m->xcb == nullptr) return;
    for (xcb_cursor_t cursor : m->cursors)
        if (cursor != 0) xcb_free_cursor(m->xcb, cursor);
    if (m->cursor_font != 0) xcb_close_font(m->xcb, m->cursor_font);
    xcb_flush(m->xcb);
}

void WindowCommands::set_min_size(int min_width, int min_height) {
    m->min_width = std::max(1, min_width);
    m->min_height = std::max(1, min_height);
    glfwSetWindowSizeLimits(m->window, m->min_width, m->min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
}

void WindowCommands::set_maximized(bool maximized) {
    if (maximized)
        glfwMaximizeWindow(m->window);
    else
        glfwRestoreWindow(m->window);
}

void WindowCommands::set_minimized() { glfwIconifyWindow(m->window); }

bool WindowCommands::maximized() const { return glfwGetWindowAttrib(m->window, GLFW_MAXIMIZED) != 0; }

bool WindowCommands::fullscreen() const {
    if (glfwGetWindowMonitor(m->window) != nullptr) return true;
    if (m->xcb == nullptr) return false;
    // A window manager can make the window fill the screen on its own (a key binding).
    xcb_atom_t state = m->atom("_NET_WM_STATE");
    xcb_atom_t full = m->atom("_NET_WM_STATE_FULLSCREEN");
    if (full == XCB_ATOM_NONE) return false;
    auto atoms = read_u32s(m->xcb, m->xid, state, XCB_ATOM_ATOM, 64);
    return std::find(atoms.begin(), atoms.end(), full) != atoms.end();
}

void WindowCommands::start_drag(double grab_x, double grab_y) {
    if (m->by_hand != State::ByHand::Idle) return;
    if (glfwGetMouseButton(m->window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) return;
    if (m->xcb != nullptr && m->manager_moves_windows()) {
        int wx = 0, wy = 0;
        glfwGetWindowPos(m->window, &wx, &wy);
        m->send_moveresize(wx + grab_x, wy + grab_y, kEwmhMove);
        return;
    }
    m->by_hand = State::ByHand::Move;
    m->grab_x = grab_x;
    m->grab_y = grab_y;
    follow_pointer();
}

void WindowCommands::start_resize(WindowEdge edge) {
    if (m->by_hand != State::ByHand::Idle) return;
    if (glfwGetMouseButton(m->window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) return;
    double px = 0, py = 0;
    m->pointer_on_screen(px, py);
    if (m->seen) {
        // From where the button went down: the pointer may have moved on since.
        px = m->seen->root_x;
        py = m->seen->root_y;
    }
    if (m->xcb != nullptr && m->manager_moves_windows()) {
        m->send_moveresize(px, py, ewmh_direction(edge));
        return;
    }
    m->by_hand = State::ByHand::Resize;
    m->edge = edge;
    m->start_px = px;
    m->start_py = py;
    glfwGetWindowPos(m->window, &m->start_x, &m->start_y);
    glfwGetWindowSize(m->window, &m->start_w, &m->start_h);
}

void WindowCommands::follow_pointer() {
    if (m->by_hand == State::ByHand::Idle) return;
    if (glfwGetMouseButton(m->window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
        m->by_hand = State::ByHand::Idle;
        return;
    }
    double px = 0, py = 0;
    m->pointer_on_screen(px, py);
    if (m->by_hand == State::ByHand::Move) {
        glfwSetWindowPos(m->window, static_cast<int>(std::lround(px - m->grab_x)),
                         static_cast<int>(std::lround(py - m->grab_y)));
        return;
    }
    const int dx = static_cast<int>(std::lround(px - m->start_px));
    const int dy = static_cast<int>(std::lround(py - m->start_py));
    int x = m->start_x, y = m->start_y, w = m->start_w, h = m->start_h;
    // The edge that moves follows the pointer; the opposite edge stays where it was, also when the
    // window reaches its smallest size.
    if (touches_east(m->edge)) w = std::max(m->min_width, m->start_w + dx);
    if (touches_west(m->edge)) {
        w = std::max(m->min_width, m->start_w - dx);
        x = m->start_x + m->start_w - w;
    }
    if (touches_south(m->edge)) h = std::max(m->min_height, m->start_h + dy);
    if (touches_north(m->edge)) {
        h = std::max(m->min_height, m->start_h - dy);
        y = m->start_y + m->start_h - h;
    }
    int cx = 0, cy = 0, cw = 0, ch = 0;
    glfwGetWindowPos(m->window, &cx, &cy);
    glfwGetWindowSize(m->window, &cw, &ch);
    if (cx != x || cy != y) glfwSetWindowPos(m->window, x, y);
    if (cw != w || ch != h) glfwSetWindowSize(m->window, w, h);
}

void WindowCommands::show_resize_cursor(std::optional<WindowEdge> edge) {
    if (edge == m->shown_cursor) return;
    m->shown_cursor = edge;
    if (!edge) {
        // GLFW's default; the toolkit sets its own again on its next frame.
        glfwSetCursor(m->window, nullptr);
        return;
    }
    if (m->xcb == nullptr) return;
    xcb_cursor_t cursor = m->cursor_for(*edge);
    xcb_change_window_attributes(m->xcb, m->xid, XCB_CW_CURSOR, &cursor);
    xcb_flush(m->xcb);
}

WindowCommands::PrimaryButton WindowCommands::primary_button(bool toolkit_down) {
    State& s = *m;
    const int presses = std::exchange(s.presses, 0);
    const std::optional<x11::PrimaryPress> latest = std::exchange(s.latest, std::nullopt);
    PrimaryButton out;
    if (s.taken) {
        s.owed.reset();
        s.shown_down = false;
        return out;
    }
    if (s.owed) {
        out.down = true;
        out.double_press = s.owed->is_double;
        s.seen = s.owed;
        s.owed.reset();
    } else if (presses > 0 && s.shown_down) {
        // Released and pressed again since the last frame: up now, the press next frame.
        s.owed = latest.value_or(x11::PrimaryPress{});
    } else {
        out.down = toolkit_down;
        if (presses > 0) {
            out.double_press = latest && latest->is_double;
            if (latest) s.seen = latest;
        }
    }
    s.shown_down = out.down;
    return out;
}

std::optional<std::pair<double, double>> WindowCommands::press_position() const {
    if (!m->seen) return std::nullopt;
    return std::pair<double, double>(m->seen->x, m->seen->y);
}

}  // namespace quorrel
