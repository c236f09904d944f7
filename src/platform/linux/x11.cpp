/*
 * Opens a connection to the X display, keeps the chosen screen and a per-connection atom cache,
 * and answers questions about windows through XCB. Every property reader goes through
 * read_property, which asks for a bounded length and frees the reply and any error on each path.
 * The window-class and title readers build on it. top_level_windows and active_window prefer the
 * window manager's root properties and walk the window tree only when those are absent. A
 * Connection must come from open, and atom lookups depend on its cache, so helpers take it by
 * reference.
 */
#include "platform/linux/x11.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "text/utf8.h"

namespace quorrel::x11 {

// An empty `display` falls back to the DISPLAY environment variable; an unset or empty variable
// fails before any connection is tried.
Result<Connection> Connection::open(std::string_view display) {
    std::string name(display);
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (env == nullptr || *env == '\0') return make_error("no display: DISPLAY is not set");
        name = env;
    }
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(name.c_str(), &screen_number);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        // XCB hands back an allocated connection object even when it failed, so it is disconnected
        // before the error is returned.
        if (connection != nullptr) xcb_disconnect(connection);
        return make_error("could not connect to the display " + name);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // `screen_number` is the screen that the display name selects, e.g. 1 for ":0.1", so the roots
    // iterator is stepped that many times. If the setup lists fewer screens, `rem` reaches 0 and
    // the open fails.
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0 || it.data == nullptr) {
        xcb_disconnect(connection);
        return make_error("the display " + name + " has no screen " + std::to_string(screen_number));
    }
    return Connection(connection, it.data);
}

Connection::Connection(Connection&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)),
      m_screen(std::exchange(other.m_screen, nullptr)),
      m_atoms(std::move(other.m_atoms)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The connection already held is closed first, so assigning over a live Connection does
        // not leak it.
        if (m_connection != nullptr) xcb_disconnect(m_connection);
        m_connection = std::exchange(other.m_connection, nullptr);
        m_screen = std::exchange(other.m_screen, nullptr);
        m_atoms = std::move(other.m_atoms);
    }
    return *this;
}

Connection::~Connection() {
    if (m_connection != nullptr) xcb_disconnect(m_connection);
}

xcb_atom_t Connection::atom(const std::string& name) {
    // A linear search suffices for the handful of names in use. NONE results are cached too, so a
    // name the server lacks is asked about only once per connection.
    for (const auto& [known, atom] : m_atoms) {
        if (known == name) return atom;
    }
    // only_if_exists is 1, so this never creates an atom on the server; an unknown name answers
    // NONE.
    xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(m_connection, 1, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, &error));
    Owned<xcb_generic_error_t> error_owner(error);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    m_atoms.emplace_back(name, atom);
    return atom;
}

std::optional<Property> read_property(Connection& c, xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t max_bytes) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_cookie_t cookie =
        xcb_get_property(c.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, (max_bytes + 3) / 4);
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(c.get(), cookie, &error));
    Owned<xcb_generic_error_t> error_owner(error);
    // The server reports type NONE when the window has no such property.
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    Property result;
    result.type = reply->type;
    result.format = reply->format;
    const int length = xcb_get_property_value_length(reply.get());
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    if (length > 0 && value != nullptr) result.bytes.assign(value, static_cast<std::size_t>(length));
    return result;
}

std::vector<std::uint32_t> read_u32_list(Connection& c, xcb_window_t window, const std::string& property,
                                         std::uint32_t max_items) {
    std::vector<std::uint32_t> values;
    std::optional<Property> p = read_property(c, window, c.atom(property), max_items * 4);
    if (!p || p->format != 32) return values;
    // A trailing partial item is dropped. memcpy copies out of the string's bytes, which carry no
    // alignment guarantee.
    values.resize(p->bytes.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), p->bytes.data(), values.size() * 4);
    return values;
}

std::optional<std::pair<std::string, std::string>> read_wm_class(Connection& c, xcb_window_t window) {
    std::optional<Property> p = read_property(c, window, XCB_ATOM_WM_CLASS, 1024);
    if (!p || p->format != 8) return std::nullopt;
    // "instance\0class\0"; a careless client may leave out either terminator.
    const std::string& bytes = p->bytes;
    // For "xterm\0XTerm\0" the instance is "xterm" and the class is "XTerm". With no NUL at all,
    // the whole value becomes the instance and the class stays empty.
    std::size_t first_end = bytes.find('\0');
    std::string instance = bytes.substr(0, first_end);
    std::string klass;
    if (first_end != std::string::npos) {
        klass = bytes.substr(first_end + 1);
        std::size_t second_end = klass.find('\0');
        if (second_end != std::string::npos) klass.resize(second_end);
    }
    return std::make_pair(utf8_cut(instance, 1024), utf8_cut(klass, 1024));
}

std::string read_title(Connection& c, xcb_window_t window, std::size_t max_chars) {
    // Four bytes per character is the most UTF-8 needs, so this always holds `max_chars` of them.
    const auto max_bytes = static_cast<std::uint32_t>(std::min<std::size_t>(max_chars * 4 + 4, 1u << 20));
    const xcb_atom_t utf8_string = c.atom("UTF8_STRING");
    std::optional<Property> p = read_property(c, window, c.atom("_NET_WM_NAME"), max_bytes);
    // _NET_WM_NAME is used only when its type really is UTF8_STRING; otherwise WM_NAME is tried.
    if (p && p->format == 8 && utf8_string != XCB_ATOM_NONE && p->type == utf8_string) {
        return utf8_cut(p->bytes, max_chars);
    }
    p = read_property(c, window, XCB_ATOM_WM_NAME, max_bytes);
    if (!p || p->format != 8) return {};
    if (utf8_string != XCB_ATOM_NONE && p->type == utf8_string) return utf8_cut(p->bytes, max_chars);
    // STRING is Latin-1 by definition; COMPOUND_TEXT is read the same way, which is exact for the
    // ASCII titles that games set.
    return utf8_cut(latin1_decode(p->bytes), max_chars);
}

std::vector<xcb_window_t> top_level_windows(Connection& c) {
    // Each list is read up to 65,536 windows.
    std::vector<std::uint32_t> stacking = read_u32_list(c, c.root(), "_NET_CLIENT_LIST_STACKING", 1u << 16);
    if (stacking.empty()) stacking = read_u32_list(c, c.root(), "_NET_CLIENT_LIST", 1u << 16);
    if (!stacking.empty()) {
        // The list runs from bottom to top.
        return std::vector<xcb_window_t>(stacking.rbegin(), stacking.rend());
    }
    auto children_of = [&c](xcb_window_t parent) {
        std::vector<xcb_window_t> children;
        xcb_generic_error_t* error = nullptr;
        Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), parent), &error));
        Owned<xcb_generic_error_t> error_owner(error);
        if (!tree) return children;
        const xcb_window_t* list = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // Children come bottom to top; topmost first suits a search for the visible window.
        for (int i = count - 1; i >= 0; --i) children.push_back(list[i]);
        return children;
    };
    std::vector<xcb_window_t> windows;
    for (xcb_window_t child : children_of(c.root())) {
        // A child with WM_CLASS counts as an application window. Otherwise it is taken as a frame,
        // and only its direct children are checked.
        if (read_wm_class(c, child)) {
            windows.push_back(child);
            continue;
        }
        for (xcb_window_t grandchild : children_of(child)) {
            if (read_wm_class(c, grandchild)) windows.push_back(grandchild);
        }
    }
    return windows;
}

std::optional<xcb_window_t> active_window(Connection& c) {
    std::vector<std::uint32_t> active = read_u32_list(c, c.root(), "_NET_ACTIVE_WINDOW", 1);
    // Only the first value is used, and a zero window falls through to the input focus.
    if (!active.empty() && active[0] != XCB_WINDOW_NONE) return active[0];
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), &error));
    Owned<xcb_generic_error_t> error_owner(error);
    if (!focus) return std::nullopt;
    xcb_window_t window = focus->focus;
    // PointerRoot, None and the root itself name no application window.
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == c.root()) {
        return std::nullopt;
    }
    // A client may focus a sub-window of its own; the application window is the nearest ancestor
    // that carries a class.
    while (!read_wm_class(c, window)) {
        xcb_generic_error_t* tree_error = nullptr;
        Owned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), window), &tree_error));
        Owned<xcb_generic_error_t> tree_error_owner(tree_error);
        // The walk stops below the root or when the tree query fails. The last window reached is
        // returned even if it carries no class.
        if (!tree || tree->parent == c.root() || tree->parent == XCB_WINDOW_NONE) break;
        window = tree->parent;
    }
    return window;
}

}  // namespace quorrel::x11
