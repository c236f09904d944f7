/*
 * Turns a captured window picture into an in-memory BMP file with 32-bit, top-down rows and writes
 * it in one piece. The sample action waits, captures the game window with a few retries and saves
 * the file under a millisecond-stamped name. dbd_save_sample_picture calls dbd_write_bmp, which
 * calls dbd_bmp_bytes.
 */
#include "plugins/dbd/sample_picture.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/files.h"
#include "plugins/dbd/reader.h"
#include "util/clock.h"

namespace quorrel {

namespace {

// The 14-byte BMP file header plus the 40-byte BITMAPINFOHEADER; the pixels start right after it.
constexpr std::uint32_t kHeaderBytes = 54;
constexpr auto kSampleDelay = std::chrono::seconds(10);

// Little-endian, as BMP fields require.
void put_u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

Result<std::string> dbd_bmp_bytes(const WindowPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return make_error("the picture is empty");
    // Computed in 64 bits so that width times height times 4 cannot wrap; 1920 by 1080 gives
    // 8,294,400 bytes, or 8,294,454 with the header.
    const std::uint64_t pixel_bytes = std::uint64_t(picture.width) * std::uint64_t(picture.height) * 4;
    if (pixel_bytes + kHeaderBytes > std::numeric_limits<std::uint32_t>::max()) {
        return make_error("the picture is too large for a BMP file");
    }
    if (picture.pixels.size() != pixel_bytes) return make_error("the picture's pixels do not match its size");
    std::string file;
    file.reserve(kHeaderBytes + pixel_bytes);
    file += "BM";
    put_u32(file, static_cast<std::uint32_t>(kHeaderBytes + pixel_bytes));
    put_u32(file, 0);
    put_u32(file, kHeaderBytes);
    // Info header size 40, then the width, the height, one plane and 32 bits per pixel.
    put_u32(file, 40);
    put_u32(file, static_cast<std::uint32_t>(picture.width));
    // A negative height stores the rows from the top down, as they were captured.
    put_u32(file, static_cast<std::uint32_t>(-picture.height));
    put_u16(file, 1);
    put_u16(file, 32);
    // Compression (none), image size, the two resolutions and the two colour counts, all zero.
    file.append(24, '\0');
    file.append(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
    return file;
}

Status dbd_write_bmp(const WindowPicture& picture, const std::filesystem::path& path) {
    Result<std::string> bytes = dbd_bmp_bytes(picture);
    if (!bytes) return make_error(bytes.error());
    return write_file_atomic(path, *bytes);
}

Result<Json> dbd_save_sample_picture(const std::filesystem::path& config_folder, const Json& /*argument*/) {
    std::this_thread::sleep_for(kSampleDelay);
    // A capture can fail for a moment while the window is redrawn or the display is busy: a few
    // tries before saying the game is not open.
    std::optional<WindowPicture> picture = dbd_capture_game_window();
    // Four tries in all, 250 ms apart, after the 10-second wait.
    for (int retry = 0; !picture && retry < 3; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        picture = dbd_capture_game_window();
    }
    if (!picture) return make_error(kDbdNotOpenText);
    const std::filesystem::path path = config_folder / ("dbd-sample-" + std::to_string(now_unix_ms()) + ".bmp");
    if (Status written = dbd_write_bmp(*picture, path); !written) return make_error(written.error());
    return Json("Saved " + path.string());
}

}  // namespace quorrel
