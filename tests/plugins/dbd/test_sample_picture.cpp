// The sample picture's BMP file: its header, its pixels as captured, and pictures it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "peers/temp_folder.h"
#include "plugins/dbd/dbd_pictures.h"
#include "plugins/dbd/sample_picture.h"

namespace quorrel {
namespace {

using namespace dbd_test;

// Reads the four bytes from `at` to `at + 3` as a little-endian unsigned number. The loop starts
// at the highest byte and shifts each lower byte in after it. For example, the bytes 0x36 0x00
// 0x00 0x00 give 54. The caller must keep `at + 3` inside the string.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + std::size_t(i)]);
    return value;
}

// A 3 x 2 picture has 24 pixel bytes, so the file is 54 + 24 = 78 bytes. Byte 4 * 4 + 3 = 19 is
// the fourth byte of pixel 4, which is row 1, column 1.
TEST(SampleBmp, HeaderAndPixelsAsCaptured) {
    WindowPicture picture = plain_picture(3, 2, {1, 2, 3});
    picture.pixels[4 * 4 + 3] = 0x7F;  // alpha is kept as captured
    set_pixel(picture, 2, 1, {200, 100, 50});
    const auto bytes = dbd_bmp_bytes(picture);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    std::string expected = "BM";
    // The values are the file size, the reserved word, the pixel offset 54, the 40-byte info
    // header size, the width 3 and the height -2. The negative height marks rows stored top to
    // bottom in the BMP format.
    for (std::uint32_t v : {54u + 24u, 0u, 54u, 40u, 3u, std::uint32_t(-2)}) {
        for (int i = 0; i < 4; ++i) expected.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    // These bytes are one plane and 32 bits per pixel, followed by six zero fields.
    expected += std::string("\x01\x00\x20\x00", 4) + std::string(24, '\0');
    // The pixels follow the header unchanged: 32-bit rows are already a multiple of four bytes, so
    // no row padding is expected.
    expected.append(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
    EXPECT_EQ(*bytes, expected);
    EXPECT_EQ(static_cast<std::uint8_t>((*bytes)[54 + 4 * 4 + 3]), 0x7F);
}

TEST(SampleBmp, FullHdPictureSizeAndHeight) {
    const auto bytes = dbd_bmp_bytes(plain_picture(1920, 1080));
    ASSERT_TRUE(bytes.ok());
    // The file is 1920 * 1080 * 4 = 8,294,400 pixel bytes plus the 54-byte header.
    EXPECT_EQ(bytes->size(), 8294454u);
    EXPECT_EQ(u32_at(*bytes, 2), 8294454u);
    std::int32_t height = 0;
    std::memcpy(&height, bytes->data() + 22, 4);
    EXPECT_EQ(height, -1080);
}

// 32,767 * 32,767 * 4 + 54 = 4,294,705,210 stays below 2^32, so that picture reaches the pixel
// check. A 2 x 2 picture needs 16 bytes, not 15.
TEST(SampleBmp, RefusedPictures) {
    struct Case {
        const char* name;
        WindowPicture picture;
        std::string error;
    } cases[] = {
        // 32,768 x 32,768 x 4 bytes is 4 GiB: beyond the 32-bit file size (no pixels needed to say so).
        {"file size beyond 32 bits", WindowPicture{{}, 32768, 32768}, "the picture is too large for a BMP file"},
        {"one byte short of the limit passes the size test", WindowPicture{{}, 32767, 32767},
         "the picture's pixels do not match its size"},
        {"pixels missing", WindowPicture{std::vector<std::uint8_t>(15), 2, 2},
         "the picture's pixels do not match its size"},
        {"empty", WindowPicture{}, "the picture is empty"},
    };
    peers::TempFolder folder("dbd-bmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = dbd_bmp_bytes(c.picture);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error(), c.error);
        // Writing must refuse the same pictures and leave no file behind.
        const Status written = dbd_write_bmp(c.picture, folder / "refused.bmp");
        EXPECT_FALSE(written.ok());
        EXPECT_FALSE(std::filesystem::exists(folder / "refused.bmp"));
    }
}

TEST(SampleBmp, WrittenWholeOverAnEarlierFile) {
    peers::TempFolder folder("dbd-bmp");
    const auto path = folder / "dbd-sample-1.bmp";
    peers::write_file(path, std::string(100000, 'x'));
    ASSERT_TRUE(dbd_write_bmp(plain_picture(4, 4, {9, 8, 7}), path).ok());
    // The new 118-byte file replaces the 100,000-byte one completely, with no old bytes left past
    // its end.
    EXPECT_EQ(peers::read_whole_file(path), *dbd_bmp_bytes(plain_picture(4, 4, {9, 8, 7})));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace quorrel
