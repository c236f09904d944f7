// The window of OBS Studio's X11 window capture ("capture_window", read from OBS): when accepted,
// the window id is not 0, and the title and class are valid UTF-8, the class holding no divider.
#include "fuzz_input.h"
#include "plugins/detect/detect_pass.h"
#include "text/utf8.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto window = detect_parse_x11_window(fuzz::input_text(data, size));
    if (!window) return 0;
    fuzz::require(window->id != 0, "the window id is not 0");
    fuzz::require(utf8_is_valid(window->title) && utf8_is_valid(window->window_class), "the texts are UTF-8");
    fuzz::require(window->window_class.find("\r\n") == std::string::npos, "the class is the last part");
    return 0;
}
