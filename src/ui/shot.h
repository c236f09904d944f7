#pragma once
// Screenshot mode: with QUORREL_SHOT naming a file, the window asks for a picture of itself a
// little more than 1.5 s after it was created, writes it as a PNG and closes, so pictures of the
// real window can be taken with nobody at the keyboard. The PNG is our own: stored (uncompressed)
// DEFLATE blocks, byte for byte the same for the same picture, so tests can check its exact size.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/icon.h"
#include "util/result.h"

namespace quorrel {

struct UiShotState {
    std::string path;
    bool requested = false;
};

// The mode as QUORREL_SHOT asks for it: absent when unset, empty or not valid UTF-8.
std::optional<UiShotState> ui_read_shot_path(const std::optional<std::string>& value);

// CRC-32 as PNG and zlib use it, and Adler-32.
uint32_t ui_crc32(std::string_view bytes);
uint32_t ui_adler32(std::string_view bytes);

// Appends one chunk: length, type, data, CRC of type and data.
void ui_png_write_chunk(std::string& out, std::string_view type, std::string_view data);

// The zlib stream of `raw` in stored blocks of at most 65,535 bytes.
std::string ui_zlib_stored(std::string_view raw);

// The PNG file of an RGBA picture (rows top first). A picture without pixels has no PNG form and
// is an error.
Result<std::string> ui_png_encode(const RgbaImage& picture);

// What the frame's screenshot step asks of the runner.
struct UiShotRequests {
    bool capture = false;  // take a picture of this frame before it is shown
    bool close = false;    // close the window
    bool repaint_now = false;
};

// A picture waits beyond its 1.5 s while the font atlas is still to be built for what the frames
// draw (it would show boxes where glyphs belong), but no longer than this after the start.
inline constexpr std::chrono::seconds kShotFontWait{5};

// One frame of the mode. `picture` is the picture the runner took (in an earlier frame), when one
// has arrived; `fonts_settled` tells that the font atlas holds what this frame drew. Writes the
// file through the atomic writer; a failure prints "screenshot failed: {}" on standard error, and
// the window closes either way.
UiShotRequests ui_handle_shot(std::optional<UiShotState>& shot, std::optional<RgbaImage>& picture,
                              std::chrono::steady_clock::time_point started_at,
                              std::chrono::steady_clock::time_point now, bool fonts_settled = true);

}  // namespace quorrel
