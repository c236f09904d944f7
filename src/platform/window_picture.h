#pragma once
// The picture of one window's client area, as the screen readers (text recognition, the Dead by
// Daylight reader, the AI screen reader) receive it. Plain data, owned by whoever holds it.
#include <cstdint>
#include <vector>

namespace quorrel {

struct WindowPicture {
    // 4 bytes per pixel in the order blue, green, red, alpha; rows from top to bottom with no gap
    // between them; exactly width * height * 4 bytes.
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

}  // namespace quorrel
