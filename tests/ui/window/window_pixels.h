#pragma once
// Single pixels of a window read straight from the X server, over one connection kept open: a read
// takes about a millisecond where a whole picture through import takes a few hundred, so a test
// that measures how soon the window shows something measures the window, not the picture.
#include <xcb/xcb.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "ui/window/display_driver.h"

namespace quorrel::e2e {

class WindowPixels {
public:
    // `window_id` as xdotool gives it (decimal).
    WindowPixels(const std::string& display, const std::string& window_id)
        : m_connection(xcb_connect(display.c_str(), nullptr)) {
        std::from_chars(window_id.data(), window_id.data() + window_id.size(), m_window);
    }
    ~WindowPixels() { xcb_disconnect(m_connection); }
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    // The colour at (x, y) of the window; nothing when it cannot be read.
    std::optional<Rgb> at(int x, int y) const {
        if (xcb_connection_has_error(m_connection) != 0 || m_window == 0) return std::nullopt;
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window,
                                              static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
                                nullptr);
        if (reply == nullptr) return std::nullopt;
        std::optional<Rgb> colour;
        // 24 and 32 bit deep windows keep a pixel in 4 bytes, blue first on this server.
        if (xcb_get_image_data_length(reply) >= 4 && reply->depth >= 24) {
            const uint8_t* p = xcb_get_image_data(reply);
            colour = Rgb{p[2], p[1], p[0]};
        }
        std::free(reply);
        return colour;
    }

    bool is(int x, int y, Rgb c) const { return at(x, y) == std::optional<Rgb>(c); }

private:
    xcb_connection_t* m_connection;
    uint32_t m_window = 0;
};

}  // namespace quorrel::e2e
