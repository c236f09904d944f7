#pragma once
// Text recognition of a window picture or an image file. On Linux the recogniser is Tesseract
// (English), standing in for the one Windows offers. Nothing is kept between calls and nothing
// is written, not even the recogniser's own messages.
#include <string>
#include <vector>

#include "platform/window_picture.h"
#include "util/result.h"

namespace quorrel {

// One recognised word: its text (UTF-8) and its box in pixels of the recognised picture, origin
// top left.
struct OcrWord {
    std::string text;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// Recognises the words of a captured picture, line by line and word by word within a line.
// A picture without text gives an empty list; the error text says which step failed.
Result<std::vector<OcrWord>> ocr_picture(const WindowPicture& picture);

// The same for an image file (PNG, JPEG, BMP, GIF, TIFF, WebP, PNM). `path` is used exactly as
// given. A missing file fails with the system's message for it.
Result<std::vector<OcrWord>> ocr_image_file(const std::string& path);

// The output line of one word in the `--ocr` mode: left, top, width and height rounded to whole
// numbers, then the text, separated by single spaces ("12 40 57 18 Kills").
std::string ocr_word_line(const OcrWord& word);

// The whole `--ocr` mode: recognises the image at `path` and prints one line per word on standard
// output, or "could not read {path}: {error}" on standard error. Returns the exit code, always 0.
int ocr_mode_main(const std::string& path);

}  // namespace quorrel
