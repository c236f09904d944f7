#pragma once
// A test's own X client: creates top-level windows with the properties that programs and window
// managers set (class, title, process id, owner, minimised state, full-screen state) and marks
// the active window, so the window scan can be checked against a real X server.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quorrel::detect_test {

struct WindowSpec {
    std::string title{};                   // _NET_WM_NAME (UTF-8); none set when empty
    std::optional<std::string> wm_name{};  // WM_NAME as STRING (Latin-1)
    std::optional<uint32_t> pid{};         // _NET_WM_PID
    uint16_t width = 200;
    uint16_t height = 100;
    bool mapped = true;
    bool iconic = false;  // WM_STATE IconicState (minimised)
    std::optional<xcb_window_t> transient_for{};
    bool fullscreen_state = false;  // _NET_WM_STATE_FULLSCREEN
};

class XTestClient {
public:
    explicit XTestClient(const std::string& display) {
        m_c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c) != 0) return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }
    ~XTestClient() {
        if (m_c != nullptr) xcb_disconnect(m_c);
    }
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool ok() const { return m_screen != nullptr; }
    xcb_window_t root() const { return m_screen->root; }
    uint16_t screen_width() const { return m_screen->width_in_pixels; }
    uint16_t screen_height() const { return m_screen->height_in_pixels; }

    xcb_atom_t atom(const std::string& name) {
        auto cookie = xcb_intern_atom(m_c, 0, static_cast<uint16_t>(name.size()), name.data());
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_c, cookie, nullptr);
        xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }

    xcb_window_t create(const WindowSpec& spec) {
        xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, root(), 0, 0, spec.width, spec.height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0, nullptr);
        static const char kClass[] = "detect-test\0DetectTest";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
        if (!spec.title.empty()) set_title(w, spec.title);
        if (spec.wm_name)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(spec.wm_name->size()), spec.wm_name->data());
        if (spec.pid) set_u32(w, "_NET_WM_PID", XCB_ATOM_CARDINAL, {*spec.pid});
        if (spec.transient_for)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &*spec.transient_for);
        if (spec.iconic) set_u32(w, "WM_STATE", atom("WM_STATE"), {3, XCB_WINDOW_NONE});
        if (spec.fullscreen_state) set_u32(w, "_NET_WM_STATE", XCB_ATOM_ATOM, {atom("_NET_WM_STATE_FULLSCREEN")});
        if (spec.mapped) xcb_map_window(m_c, w);
        sync();
        return w;
    }

    void set_title(xcb_window_t w, const std::string& title) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            static_cast<uint32_t>(title.size()), title.data());
        sync();
    }

    // Whether an EWMH window manager runs on the display (it names its check window on the root).
    bool has_window_manager() {
        auto cookie = xcb_get_property(m_c, 0, root(), atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_c, cookie, nullptr);
        bool found = reply != nullptr && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        return found;
    }

    // What a window manager announces on the root window.
    void set_active(xcb_window_t w) {
        set_u32(root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {w});
        sync();
    }
    void set_stacking(const std::vector<xcb_window_t>& bottom_to_top) {
        set_u32(root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, {bottom_to_top.begin(), bottom_to_top.end()});
        sync();
    }

    void destroy(xcb_window_t w) {
        xcb_destroy_window(m_c, w);
        sync();
    }

    // A round trip: everything sent before has been handled by the server.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    void set_u32(xcb_window_t w, const std::string& property, xcb_atom_t type, std::vector<uint32_t> values) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom(property), type, 32,
                            static_cast<uint32_t>(values.size()), values.data());
    }

    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
};

}  // namespace quorrel::detect_test
