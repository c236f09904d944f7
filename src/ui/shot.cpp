/*
 * Turns an RGBA picture into PNG bytes and drives the screenshot mode one frame at a time.
 * ui_png_encode builds the rows with their filter bytes, wraps them with ui_zlib_stored (stored
 * blocks plus an Adler-32 trailer), and frames the header, data and end with ui_png_write_chunk.
 * Each chunk's CRC comes from ui_crc32, which uses a table built once. ui_handle_shot asks the
 * runner for a capture once the delays have passed, then writes the picture it gets back through
 * the atomic writer and asks for the window to close.
 */
#include "ui/shot.h"

#include <array>

#include "platform/files.h"
#include "platform/log.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// The largest length a stored block's 16-bit LEN field can hold; a 70,000-byte input becomes a
// 65,535-byte block followed by a 4,465-byte final block.
constexpr std::size_t kStoredBlock = 65535;

// Entry n is the CRC remainder of the single byte n after eight shift-and-xor steps, so ui_crc32
// can handle each byte with one table lookup.
std::array<uint32_t, 256> crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Big-endian, the byte order PNG uses for lengths, sizes and CRCs; 0x01020304 appends the bytes 01
// 02 03 04.
void put_u32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

}  // namespace

std::optional<UiShotState> ui_read_shot_path(const std::optional<std::string>& value) {
    if (!value || value->empty() || !utf8_is_valid(*value)) return std::nullopt;
    return UiShotState{*value, false};
}

uint32_t ui_crc32(std::string_view bytes) {
    // Built on the first call only; later calls reuse the same table.
    static const std::array<uint32_t, 256> table = crc_table();
    // Starts at all ones and is inverted at the end, so an empty input returns 0.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t ui_adler32(std::string_view bytes) {
    constexpr uint32_t kMod = 65521;
    // Because a starts at 1, an empty input returns 1 (b is 0, a is 1).
    uint32_t a = 1, b = 0;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits before the modulo.
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t end = std::min(bytes.size(), i + 5552);
        for (; i < end; ++i) {
            a += static_cast<unsigned char>(bytes[i]);
            b += a;
        }
        a %= kMod;
        b %= kMod;
    }
    return (b << 16) | a;
}

void ui_png_write_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and data but not the length, so it starts after the four length
    // bytes just written.
    const std::size_t crc_from = out.size();
    out.append(type);
    out.append(data);
    put_u32(out, ui_crc32(std::string_view(out).substr(crc_from)));
}

std::string ui_zlib_stored(std::string_view raw) {
    std::string out;
    // Room for the data, five header bytes per full block, and the two zlib header bytes and four
    // trailer bytes with some slack.
    out.reserve(raw.size() + raw.size() / kStoredBlock * 5 + 16);
    out.push_back('\x78');
    out.push_back('\x01');
    std::size_t offset = 0;
    // A do-while so that an empty input still gets one final block of length zero, which a DEFLATE
    // stream needs in order to end.
    do {
        const std::size_t length = std::min(kStoredBlock, raw.size() - offset);
        const bool last = offset + length == raw.size();
        // The first byte of a block header is 1 for the last block and 0 for every block before
        // it.
        out.push_back(last ? '\x01' : '\x00');
        const uint16_t len = static_cast<uint16_t>(length);
        // NLEN is the ones' complement of LEN and is written little-endian right after it.
        const uint16_t nlen = static_cast<uint16_t>(~len);
        out.push_back(static_cast<char>(len & 0xFF));
        out.push_back(static_cast<char>(len >> 8));
        out.push_back(static_cast<char>(nlen & 0xFF));
        out.push_back(static_cast<char>(nlen >> 8));
        out.append(raw.substr(offset, length));
        offset += length;
    } while (offset < raw.size());
    // The Adler-32 of the uncompressed bytes, written big-endian, closes the zlib stream.
    put_u32(out, ui_adler32(raw));
    return out;
}

Result<std::string> ui_png_encode(const RgbaImage& picture) {
    if (picture.width <= 0 || picture.height <= 0)
        return make_error("the picture is empty (" + std::to_string(picture.width) + " x " +
                          std::to_string(picture.height) + ")");
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 4;
    // Four bytes per pixel: a 3 x 2 picture must have exactly 24 bytes, because the row copy below
    // reads row_bytes from every row.
    if (picture.pixels.size() != row_bytes * static_cast<std::size_t>(picture.height))
        return make_error("the picture's pixels do not match its size");
    std::string raw;
    // Each row gets one leading filter byte, so a 3 x 2 picture gives 2 x (12 + 1) = 26 raw bytes.
    raw.reserve((row_bytes + 1) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back('\0');  // filter type 0: the row as it is
        raw.append(reinterpret_cast<const char*>(picture.pixels.data()) + y * row_bytes, row_bytes);
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, static_cast<uint32_t>(picture.width));
    put_u32(header, static_cast<uint32_t>(picture.height));
    header.append(std::string("\x08\x06\x00\x00\x00", 5));
    ui_png_write_chunk(png, "IHDR", header);
    ui_png_write_chunk(png, "IDAT", ui_zlib_stored(raw));
    ui_png_write_chunk(png, "IEND", "");
    return png;
}

UiShotRequests ui_handle_shot(std::optional<UiShotState>& shot, std::optional<RgbaImage>& picture,
                              std::chrono::steady_clock::time_point started_at,
                              std::chrono::steady_clock::time_point now, bool fonts_settled) {
    UiShotRequests requests;
    if (!shot) return requests;
    // A picture that has arrived is handled first, so this call ends the mode whatever the timers
    // say.
    if (picture) {
        Result<std::string> png = ui_png_encode(*picture);
        // An encoding error becomes the same kind of status as a write error, so both reach the
        // single log line.
        Status written = png ? write_file_atomic(shot->path, *png) : Status(make_error(png.error()));
        if (!written) log_line("screenshot failed: " + written.error());
        // Dropped so that a later call cannot write it a second time.
        picture.reset();
        requests.close = true;
    } else if (!shot->requested && now - started_at > std::chrono::milliseconds(1500) &&
               (fonts_settled || now - started_at > kShotFontWait)) {
        // Set together with the capture request so the runner is asked only once, even if the
        // picture takes several frames to arrive.
        shot->requested = true;
        requests.capture = true;
    }
    // Asked on every call while the mode is active, including the call that requests the close.
    requests.repaint_now = true;
    return requests;
}

}  // namespace quorrel
