#pragma once
// Small XCB helpers shared by the Linux window code (capture, window lists). Every request is
// checked on its own: a window that vanished gives an empty answer, never an error that ends the
// program, which is why none of this uses Xlib.
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorrel::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A reply or error that XCB allocated; freed with free().
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// One connection to the display server, closed when it goes out of scope.
class Connection {
public:
    // `display` empty: the DISPLAY of the environment. Fails with a sentence when there is no
    // display or it cannot be reached.
    static Result<Connection> open(std::string_view display);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    bool broken() const { return xcb_connection_has_error(m_connection) != 0; }

    // The atom of `name`, or XCB_ATOM_NONE when no client ever created it (so no window can
    // carry it) or the request failed. Cached per connection.
    xcb_atom_t atom(const std::string& name);

private:
    Connection(xcb_connection_t* connection, xcb_screen_t* screen) : m_connection(connection), m_screen(screen) {}

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    std::vector<std::pair<std::string, xcb_atom_t>> m_atoms;
};

// A property's raw value: its type, its format (8, 16 or 32) and its bytes.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

// Reads at most `max_bytes` of a property; none when the window or the property does not exist.
std::optional<Property> read_property(Connection& c, xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t max_bytes);

// A property holding 32-bit values (WINDOW, ATOM, CARDINAL lists); empty when absent.
std::vector<std::uint32_t> read_u32_list(Connection& c, xcb_window_t window, const std::string& property,
                                         std::uint32_t max_items);

// The two parts of WM_CLASS (instance, class); none when the window carries no class.
std::optional<std::pair<std::string, std::string>> read_wm_class(Connection& c, xcb_window_t window);

// The window's title as UTF-8 (_NET_WM_NAME, else WM_NAME read as Latin-1), invalid bytes
// replaced by U+FFFD and cut to its first `max_chars` characters; empty when it has none.
std::string read_title(Connection& c, xcb_window_t window, std::size_t max_chars);

// Top-level application windows, topmost first: the window manager's stacking list when there is
// one, else the children of the root (looking one level into frames that carry no class).
std::vector<xcb_window_t> top_level_windows(Connection& c);

// The window the user works in: _NET_ACTIVE_WINDOW, else the input focus; none when neither
// names an application window.
std::optional<xcb_window_t> active_window(Connection& c);

}  // namespace quorrel::x11
