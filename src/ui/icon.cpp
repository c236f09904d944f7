/*
 * Decodes PNG bytes into straight-alpha RGBA through cairo, reading from memory with a callback.
 * It also supplies the program's icon from the PNG bytes linked into the program.
 */
#include "ui/icon.h"

#include <cairo.h>

#include <cstring>

namespace quorrel {

extern const unsigned char g_program_icon_png[];
extern const std::size_t g_program_icon_png_size;

namespace {
struct PngReader {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

cairo_status_t read_png(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // Written as a subtraction, which cannot overflow because offset never exceeds size. A short
    // read fails the whole decode.
    if (reader->size - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

Result<RgbaImage> decode_png_rgba(const unsigned char* data, size_t size) {
    PngReader reader{data, size, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png, &reader);
    // On failure cairo still returns a surface object in an error state, and that object must be
    // destroyed too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return make_error(reason);
    }
    // Flushed before the pixel memory is read directly.
    cairo_surface_flush(surface);
    RgbaImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* src = cairo_image_surface_get_data(surface);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    // Cairo keeps native-endian premultiplied ARGB; GLFW wants straight RGBA bytes.
    for (int y = 0; y < image.height; ++y) {
        // Rows are stride bytes apart, which may be more than width * 4.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            uint32_t argb = row[x];
            uint8_t a = argb >> 24;
            auto unpremultiply = [a](uint32_t c) -> uint8_t {
                // Rounded division undoes the premultiplication: with a = 128, a stored 64 gives
                // (16320 + 64) / 128 = 128. Fully transparent pixels become black.
                return a == 0 ? 0 : static_cast<uint8_t>((c * 255 + a / 2) / a);
            };
            uint8_t* out = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            out[0] = unpremultiply((argb >> 16) & 0xff);
            out[1] = unpremultiply((argb >> 8) & 0xff);
            out[2] = unpremultiply(argb & 0xff);
            out[3] = a;
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

Result<RgbaImage> program_icon() { return decode_png_rgba(g_program_icon_png, g_program_icon_png_size); }

}  // namespace quorrel
