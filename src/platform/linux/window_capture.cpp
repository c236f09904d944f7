#include "platform/window_capture.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/linux/x11.h"
#include "text/unicode.h"

namespace quorrel {

namespace {

using x11::Connection;
using x11::Owned;

// Titles are compared on their first 255 characters, as the Windows build reads them.
constexpr std::size_t kMaxTitleChars = 255;
// When the server asked the window's program to redraw parts that were covered, the time that
// program gets to do it before its contents are read.
constexpr auto kRepaintWait = std::chrono::milliseconds(150);

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

Result<xcb_window_t> find_window(Connection& c, std::string_view title_prefix, std::string_view class_name) {
    if (class_name.empty()) {
        std::optional<xcb_window_t> active = x11::active_window(c);
        if (!active) return make_error("there is no active window");
        if (!x11::read_title(c, *active, kMaxTitleChars).starts_with(title_prefix)) {
            return make_error("the active window's title does not begin with " + quoted(title_prefix));
        }
        return *active;
    }
    for (xcb_window_t window : x11::top_level_windows(c)) {
        auto wm_class = x11::read_wm_class(c, window);
        if (!wm_class) continue;
        // Window class names compare without regard to case on Windows; games keep that habit.
        if (!ascii_iequals(wm_class->first, class_name) &&
            !ascii_iequals(wm_class->second, class_name)) {
            continue;
        }
        if (x11::read_title(c, window, kMaxTitleChars).starts_with(title_prefix)) return window;
    }
    return make_error("no window of class " + quoted(class_name) + " has a title beginning with " +
                      quoted(title_prefix));
}

bool is_minimised(Connection& c, xcb_window_t window) {
    // ICCCM WM_STATE: the first value 3 is IconicState.
    std::vector<std::uint32_t> wm_state = x11::read_u32_list(c, window, "WM_STATE", 2);
    if (!wm_state.empty() && wm_state[0] == 3) return true;
    const xcb_atom_t hidden = c.atom("_NET_WM_STATE_HIDDEN");
    if (hidden == XCB_ATOM_NONE) return false;
    std::vector<std::uint32_t> states = x11::read_u32_list(c, window, "_NET_WM_STATE", 64);
    return std::find(states.begin(), states.end(), hidden) != states.end();
}

// Whether pixels of `visual` are 8-bit blue, green and red in the low three bytes of a 32-bit value.
bool is_bgr_visual(Connection& c, xcb_visualid_t visual) {
    for (auto depth = xcb_screen_allowed_depths_iterator(c.screen()); depth.rem > 0; xcb_depth_next(&depth)) {
        for (auto v = xcb_depth_visuals_iterator(depth.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != visual) continue;
            return v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
        }
    }
    return false;
}

int bits_per_pixel_of_depth(Connection& c, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    }
    return 0;
}

// True when the server answered the request without an error.
bool succeeded(Connection& c, xcb_void_cookie_t cookie) {
    Owned<xcb_generic_error_t> error(xcb_request_check(c.get(), cookie));
    return !error;
}

// Counts the Expose events for `window` that have arrived, dropping every other event.
int drain_exposures(Connection& c, xcb_window_t window) {
    int exposures = 0;
    while (Owned<xcb_generic_event_t> event{xcb_poll_for_event(c.get())}) {
        if ((event->response_type & 0x7F) == XCB_EXPOSE &&
            reinterpret_cast<xcb_expose_event_t*>(event.get())->window == window) {
            ++exposures;
        }
    }
    return exposures;
}

const char* const kGone = "the window closed during the capture";

// Reads the client area from the window's off-screen copy. The window is redirected for the
// length of the call only; a compositing window manager keeps its own redirection, and then the
// copy is already whole.
Result<WindowPicture> read_window(Connection& c, xcb_window_t window, std::uint16_t width, std::uint16_t height,
                                  std::uint16_t border) {
    if (!succeeded(c, xcb_change_window_attributes_checked(c.get(), window, XCB_CW_EVENT_MASK,
                                                           std::array<std::uint32_t, 1>{XCB_EVENT_MASK_EXPOSURE}.data()))) {
        return make_error(kGone);
    }
    if (!succeeded(c, xcb_composite_redirect_window_checked(c.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
        return make_error(kGone);
    }
    // Parts that were covered come back as exposures: the window's program repaints them now.
    if (drain_exposures(c, window) > 0) {
        std::this_thread::sleep_for(kRepaintWait);
        drain_exposures(c, window);
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c.get());
    Result<WindowPicture> result = make_error(kGone);
    if (succeeded(c, xcb_composite_name_window_pixmap_checked(c.get(), window, pixmap))) {
        // The pixmap holds the border too; the client area starts inside it.
        xcb_generic_error_t* error = nullptr;
        Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(
            c.get(),
            xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, static_cast<std::int16_t>(border),
                          static_cast<std::int16_t>(border), width, height, UINT32_MAX),
            &error));
        Owned<xcb_generic_error_t> error_owner(error);
        const std::size_t size = std::size_t{width} * height * 4;
        if (!image) {
            result = make_error(kGone);
        } else if ((image->depth != 24 && image->depth != 32) || bits_per_pixel_of_depth(c, image->depth) != 32 ||
                   static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < size) {
            result = make_error("the window's pixel format is not supported");
        } else {
            WindowPicture picture;
            picture.width = width;
            picture.height = height;
            picture.pixels.assign(xcb_get_image_data(image.get()), xcb_get_image_data(image.get()) + size);
            const bool msb_first = xcb_get_setup(c.get())->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
            for (std::size_t i = 0; i < size; i += 4) {
                std::uint8_t* p = &picture.pixels[i];
                if (msb_first) {
                    std::swap(p[0], p[3]);
                    std::swap(p[1], p[2]);
                }
                // Depth 24 leaves the fourth byte undefined; an opaque window is opaque.
                if (image->depth == 24) p[3] = 0xFF;
            }
            result = std::move(picture);
        }
        xcb_free_pixmap(c.get(), pixmap);
    }
    // Failures here only mean the window is gone; the server drops the redirection with it.
    succeeded(c, xcb_composite_unredirect_window_checked(c.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    if (c.broken()) return make_error("the connection to the display broke");
    return result;
}

}  // namespace

Result<WindowPicture> capture_window_picture_on(std::string_view display, std::string_view title_prefix,
                                                std::string_view class_name) {
    Result<Connection> opened = Connection::open(display);
    if (!opened) return make_error(opened.error());
    Connection& c = *opened;

    if (!xcb_get_extension_data(c.get(), &xcb_composite_id)->present) {
        return make_error("the display server does not offer Composite");
    }
    {
        // Composite answers only clients that announced the version they speak.
        xcb_generic_error_t* error = nullptr;
        Owned<xcb_composite_query_version_reply_t> version(xcb_composite_query_version_reply(
            c.get(), xcb_composite_query_version(c.get(), 0, 4), &error));
        Owned<xcb_generic_error_t> error_owner(error);
        if (!version || (version->major_version == 0 && version->minor_version < 2)) {
            return make_error("the display server's Composite is too old");
        }
    }

    Result<xcb_window_t> found = find_window(c, title_prefix, class_name);
    if (!found) return make_error(found.error());
    const xcb_window_t window = *found;

    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), &error));
    Owned<xcb_generic_error_t> attributes_error(error);
    if (!attributes) return make_error(kGone);
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || is_minimised(c, window)) {
        return make_error("the window is minimised or hidden");
    }
    if (attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || !is_bgr_visual(c, attributes->visual)) {
        return make_error("the window's pixel format is not supported");
    }

    error = nullptr;
    Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), &error));
    Owned<xcb_generic_error_t> geometry_error(error);
    if (!geometry) return make_error(kGone);
    if (geometry->width < kMinCaptureSide || geometry->height < kMinCaptureSide) {
        return make_error("the window's client area is " + std::to_string(geometry->width) + "x" +
                          std::to_string(geometry->height) + ", smaller than " + std::to_string(kMinCaptureSide) +
                          "x" + std::to_string(kMinCaptureSide));
    }
    if (std::size_t{geometry->width} * geometry->height * 4 > static_cast<std::size_t>(INT32_MAX)) {
        return make_error("the window is too large to capture");
    }
    return read_window(c, window, geometry->width, geometry->height, geometry->border_width);
}

std::optional<WindowPicture> capture_window_picture(std::string_view title_prefix, std::string_view class_name) {
    Result<WindowPicture> picture = capture_window_picture_on({}, title_prefix, class_name);
    if (!picture) return std::nullopt;
    return std::move(picture).value();
}

}  // namespace quorrel
