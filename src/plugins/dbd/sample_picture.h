#pragma once
// "Save a sample picture in 10 s": the game window as the reader sees it, saved as a BMP file in
// the configuration folder, so a player can check what the reader gets from their window.
#include <filesystem>
#include <string>

#include "platform/window_picture.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

inline constexpr const char* kDbdSampleActionName = "Save a sample picture in 10 s";
inline constexpr const char* kDbdNotOpenText = "Dead by Daylight is not open (or is minimised)";

// The whole BMP file of a picture: a 54-byte header (top-down rows, 32 bits per pixel) and the
// pixels exactly as captured. Fails for a picture whose file size does not fit the header's
// 32-bit field or whose pixels do not match its size.
Result<std::string> dbd_bmp_bytes(const WindowPicture& picture);

// Writes that file at `path` in one piece (created or replaced).
Status dbd_write_bmp(const WindowPicture& picture, const std::filesystem::path& path);

// The action: waits 10 seconds (so the player can switch to the game), pictures the game window
// and writes "dbd-sample-{ms}.bmp" into `config_folder`; answers "Saved {path}".
Result<Json> dbd_save_sample_picture(const std::filesystem::path& config_folder, const Json& argument);

}  // namespace quorrel
