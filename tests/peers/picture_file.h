#pragma once
// A picture file read as the window capture delivers a picture: blue, green, red, alpha, rows top
// down. For tests that feed fixtures to the readers of pictures.
#include <leptonica/allheaders.h>

#include <cstdint>
#include <string>

#include "platform/window_picture.h"

namespace quorrel::peers {

// Every pixel gets `alpha`: the readers ignore it, and a test can show that with 0.
inline WindowPicture picture_from_file(const std::string& path, std::uint8_t alpha) {
    Pix* pix = pixRead(path.c_str());
    Pix* rgb = pixConvertTo32(pix);
    WindowPicture picture;
    picture.width = pixGetWidth(rgb);
    picture.height = pixGetHeight(rgb);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(rgb, x, y, &r, &g, &b);
            picture.pixels.insert(picture.pixels.end(), {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), alpha});
        }
    }
    pixDestroy(&rgb);
    pixDestroy(&pix);
    return picture;
}

}  // namespace quorrel::peers
