#pragma once
#include <cstdint>
#include <vector>

#include "util/result.h"

namespace quorrel {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGBA, not premultiplied, row by row
};

// Decodes PNG bytes to RGBA pixels.
Result<RgbaImage> decode_png_rgba(const unsigned char* data, size_t size);

// The program's own icon (256 x 256), stored in the program.
Result<RgbaImage> program_icon();

}  // namespace quorrel
