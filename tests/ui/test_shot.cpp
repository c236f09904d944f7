// The screenshot mode's PNG bytes, checked against zlib's own checksums, and its frame step
// against real files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "peers/temp_folder.h"
#include "ui/shot.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// Reads four bytes at offset at as a big-endian unsigned value, the order PNG uses for lengths and
// sizes; each char passes through uint8_t first so bytes of 0x80 and above don't sign-extend into
// the upper bits.
uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Builds a byte string from small integers so expected streams can be written out byte by byte;
// each value is cut to a char.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// An RGBA picture whose bytes follow i * 7 + 3 cut to 8 bits, so neighbouring bytes differ; the
// byte count width * height * 4 is worked in size_t.
RgbaImage picture(int width, int height) {
    RgbaImage p;
    p.width = width;
    p.height = height;
    p.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// A fixed start instant ten hours past the steady clock's epoch, so each shot step is timed
// against set offsets rather than the real clock.
const auto T0 = std::chrono::steady_clock::time_point(std::chrono::hours(10));

}  // namespace

TEST(UiPng, ChecksumsAgreeWithZlib) {
    // The empty string checks the starting values, 0 for CRC-32 and 1 for Adler-32 as zlib takes
    // them; the 100000-byte run of 0xFF is long enough that Adler-32's sums pass 65521 and must be
    // reduced.
    for (std::string data : {std::string(), std::string("IEND"), std::string(100000, '\xff'), std::string(5553, 'a')}) {
        EXPECT_EQ(ui_crc32(data), crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        EXPECT_EQ(ui_adler32(data), adler32(1, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    }
}

TEST(UiPng, OnePixelStreamIsOneLastStoredBlock) {
    std::string raw = bytes({0, 10, 20, 30, 40});
    std::string stream = ui_zlib_stored(raw);
    // Two zlib header bytes, one stored block header (a first byte of 1 on the last block, then
    // length 5 and its ones' complement, both little-endian), the five raw bytes, then the
    // Adler-32 trailer.
    std::string expected = bytes({0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0, 10, 20, 30, 40});
    uint32_t adler = adler32(1, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    // The trailer holds the Adler-32 value most significant byte first.
    expected += bytes({int(adler >> 24), int((adler >> 16) & 0xFF), int((adler >> 8) & 0xFF), int(adler & 0xFF)});
    EXPECT_EQ(stream, expected);
}

TEST(UiPng, BlocksAre65535BytesAndOnlyTheLastIsMarked) {
    std::string one = ui_zlib_stored(std::string(65535, 'x'));
    // One block is exactly full at 65535 bytes: 2 header bytes, 5 block-header bytes, the data and
    // the 4-byte trailer.
    ASSERT_EQ(one.size(), 2u + 5 + 65535 + 4);
    EXPECT_EQ(one.substr(2, 5), bytes({0x01, 0xFF, 0xFF, 0x00, 0x00}));

    std::string two = ui_zlib_stored(std::string(65536, 'x'));
    // One byte more spills into a second block of length 1, so two 5-byte headers appear and only
    // the second starts with 1.
    ASSERT_EQ(two.size(), 2u + 5 + 65535 + 5 + 1 + 4);
    EXPECT_EQ(two.substr(2, 5), bytes({0x00, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(two.substr(2 + 5 + 65535, 5), bytes({0x01, 0x01, 0x00, 0xFE, 0xFF}));
    // zlib itself reads the stream back to the same bytes.
    std::string back(65536, '\0');
    uLongf length = back.size();
    // uncompress takes length as the buffer's capacity on entry and leaves the decoded size in it.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &length, reinterpret_cast<const Bytef*>(two.data()),
                         two.size()),
              Z_OK);
    EXPECT_EQ(length, 65536u);
    EXPECT_EQ(back, std::string(65536, 'x'));
}

TEST(UiPng, WindowSizedFileHasTheExactLayout) {
    auto png = ui_png_encode(picture(1280, 800));
    ASSERT_TRUE(png.ok()) << png.error();
    const std::string& f = *png;
    // 4097178 = 8 signature bytes + the 25-byte IHDR chunk + the IDAT chunk of 4 + 4 + 4097121 + 4
    // + the 12-byte IEND chunk.
    ASSERT_EQ(f.size(), 4097178u);
    EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(f, 8), 13u);
    EXPECT_EQ(f.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(f, 16), 1280u);
    EXPECT_EQ(be32(f, 20), 800u);
    // Bit depth 8, colour type 6 (RGBA), then zero for the compression, filter and interlace
    // methods, as PNG defines them.
    EXPECT_EQ(f.substr(24, 5), bytes({8, 6, 0, 0, 0}));
    // IDAT follows IHDR, which spans offsets 8 to 32, so its length field sits at 33.
    uint32_t idat_length = be32(f, 33);
    EXPECT_EQ(f.substr(37, 4), "IDAT");
    // Each of the 800 rows is one filter byte plus 1280 * 4 pixel bytes, 800 * 5121 = 4096800,
    // which needs ceil(4096800 / 65535) = 63 stored blocks of 5 header bytes each.
    EXPECT_EQ(idat_length, 2u + 63 * 5 + 4096800 + 4);
    // The file ends with the empty IEND chunk: zero length, its type and its CRC.
    EXPECT_EQ(f.substr(f.size() - 12), bytes({0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(UiPng, EmptyPictureHasNoPngForm) {
    // Zero width or height fails, and so does a pixel buffer one byte shorter than width * height
    // * 4.
    EXPECT_FALSE(ui_png_encode(picture(0, 800)).ok());
    EXPECT_FALSE(ui_png_encode(picture(1280, 0)).ok());
    RgbaImage short_pixels = picture(2, 2);
    short_pixels.pixels.pop_back();
    EXPECT_FALSE(ui_png_encode(short_pixels).ok());
}

TEST(UiShot, ModeNeedsANonEmptyUtf8Path) {
    // No path, an empty path or a path holding the byte 0xFF, which is never valid UTF-8, leaves
    // the mode off; a good path starts with nothing requested yet.
    EXPECT_FALSE(ui_read_shot_path(std::nullopt));
    EXPECT_FALSE(ui_read_shot_path(std::string()));
    EXPECT_FALSE(ui_read_shot_path(std::string("shot\xff.png")));
    auto shot = ui_read_shot_path(std::string("out/shot.png"));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->path, "out/shot.png");
    EXPECT_FALSE(shot->requested);
}

TEST(UiShot, AsksOnceAfterMoreThanOneAndAHalfSecondsThenWritesAndCloses) {
    peers::TempFolder folder("shot");
    const auto path = folder / "window.png";
    // The larger file already at the path shows the write replaces it: the read-back must equal
    // the 3 x 2 PNG alone.
    peers::write_file(path, std::string(5000000, 'o'));  // replaced, not appended to
    std::optional<UiShotState> shot = UiShotState{path.string(), false};
    std::optional<RgbaImage> none;

    // The capture is asked for only strictly after 1.5 s from start; before that, and between
    // asking and the picture's arrival, each step asks for an immediate repaint.
    UiShotRequests r = ui_handle_shot(shot, none, T0, T0 + 1500ms);
    EXPECT_FALSE(r.capture) << "exactly 1.5 s is not enough";
    EXPECT_TRUE(r.repaint_now);
    r = ui_handle_shot(shot, none, T0, T0 + 1501ms);
    EXPECT_TRUE(r.capture);
    EXPECT_FALSE(r.close);
    r = ui_handle_shot(shot, none, T0, T0 + 1600ms);
    EXPECT_FALSE(r.capture) << "asked only once";
    EXPECT_TRUE(r.repaint_now);

    std::optional<RgbaImage> arrived = picture(3, 2);
    // Once the picture arrives on a requested state, the step writes the file and asks the window
    // to close.
    r = ui_handle_shot(shot, arrived, T0, T0 + 1700ms);
    EXPECT_TRUE(r.close);
    EXPECT_EQ(peers::read_whole_file(path), *ui_png_encode(picture(3, 2)));
}

// While the font atlas is still to be built for what the frames draw, the picture waits, for at
// most a few seconds.
TEST(UiShot, ThePictureWaitsForTheFontAtlasForAWhile) {
    std::optional<RgbaImage> none;
    std::optional<UiShotState> shot = UiShotState{"window.png", false};
    // With the last argument false the capture is held back even past 1.5 s; with true it goes
    // ahead.
    EXPECT_FALSE(ui_handle_shot(shot, none, T0, T0 + 1600ms, false).capture);
    EXPECT_TRUE(ui_handle_shot(shot, none, T0, T0 + 1700ms, true).capture);

    // A fresh state is needed because the previous call already marked this one as requested.
    shot = UiShotState{"window.png", false};
    // The hold lasts up to and including kShotFontWait after start; one millisecond later the
    // capture is asked for regardless.
    EXPECT_FALSE(ui_handle_shot(shot, none, T0, T0 + kShotFontWait, false).capture);
    EXPECT_TRUE(ui_handle_shot(shot, none, T0, T0 + kShotFontWait + 1ms, false).capture) << "not for ever";
}

TEST(UiShot, FailuresAreReportedAndTheWindowClosesAnyway) {
    peers::TempFolder folder("shot");
    struct Case {
        std::filesystem::path path;
        RgbaImage picture;
        std::string message;
    };
    const Case cases[] = {
        {folder / "missing" / "window.png", picture(2, 2), "screenshot failed: No such file or directory\n"},
        {folder / "empty.png", picture(0, 0), "screenshot failed: the picture is empty (0 x 0)\n"},
    };
    for (const auto& c : cases) {
        // requested is already true, so the arriving picture is written at once; each failure
        // prints one line on stderr, still asks to close and leaves no file at the path.
        std::optional<UiShotState> shot = UiShotState{c.path.string(), true};
        std::optional<RgbaImage> arrived = c.picture;
        testing::internal::CaptureStderr();
        UiShotRequests r = ui_handle_shot(shot, arrived, T0, T0 + 2s);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_TRUE(r.close);
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
}

TEST(UiShot, OutsideTheModeTheStepDoesNothing) {
    std::optional<UiShotState> shot;
    std::optional<RgbaImage> none;
    // Without a shot state nothing is requested, however long after start.
    UiShotRequests r = ui_handle_shot(shot, none, T0, T0 + 10s);
    EXPECT_FALSE(r.capture || r.close || r.repaint_now);
}
