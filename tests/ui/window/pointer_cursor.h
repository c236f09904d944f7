#pragma once
// The pointer's current shape on an X display, as the XFixes extension reports it: the picture
// the server draws for it, so that a test can tell the pointing hand from the arrow.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quorrel::e2e {

struct CursorImage {
    int width = 0, height = 0, hot_x = 0, hot_y = 0;
    std::vector<uint32_t> argb;
    bool operator==(const CursorImage&) const = default;
};

// Nothing when the display cannot be reached or has no XFixes.
inline std::optional<CursorImage> cursor_image(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::optional<CursorImage> out;
    if (xcb_connection_has_error(c) == 0) {
        xcb_xfixes_query_version_reply_t* version =
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr);
        if (version != nullptr) {
            std::free(version);
            xcb_xfixes_get_cursor_image_reply_t* reply =
                xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
            if (reply != nullptr) {
                const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply);
                const int length = xcb_xfixes_get_cursor_image_cursor_image_length(reply);
                out = CursorImage{reply->width, reply->height, reply->xhot, reply->yhot,
                                  std::vector<uint32_t>(pixels, pixels + length)};
                std::free(reply);
            }
        }
    }
    xcb_disconnect(c);
    return out;
}

}  // namespace quorrel::e2e
