// The rewrite of Hearthstone's log.config for any old content that passes the action's UTF-8 check:
// the new content is valid UTF-8, ends with the logging block, and ends every line in "\r\n".
#include <string>

#include "fuzz_input.h"
#include "plugins/hearthstone/hearthstone_logconfig.h"
#include "text/utf8.h"

using namespace quorrel;

namespace {

// How often "[Power]" and a line end appear, in any letter case.
size_t power_headers(std::string_view text) {
    static constexpr std::string_view kHeader = "[power]\r\n";
    size_t count = 0;
    for (size_t at = 0; at + kHeader.size() <= text.size(); ++at) {
        bool same = true;
        for (size_t i = 0; i < kHeader.size() && same; ++i) {
            const char c = text[at + i];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == kHeader[i];
        }
        count += same ? 1 : 0;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw = fuzz::input_text(data, size);
    // The action refuses other content before it rewrites anything.
    const std::string old_text = utf8_is_valid(raw) ? std::string(raw) : utf8_sanitize(raw);
    const std::string written = hearthstone_logconfig_rewrite(old_text);
    fuzz::require(utf8_is_valid(written), "the new content is valid UTF-8");
    std::string block;
    for (const char* c = kHearthstoneLoggingBlock; *c != '\0'; ++c) {
        if (*c == '\n') block += '\r';
        block += *c;
    }
    fuzz::require(written.size() >= block.size() && written.compare(written.size() - block.size(), block.size(), block) == 0,
                  "the new content ends with the logging block");
    for (size_t i = 0; i < written.size(); ++i)
        if (written[i] == '\n') fuzz::require(i > 0 && written[i - 1] == '\r', "lines end in CR LF");
    // Pressing the action again changes nothing once the block is the file's only "[Power]" section
    // (with another one before it, that one goes first, as the old content's first one did).
    if (power_headers(written) == 1)
        fuzz::require(hearthstone_logconfig_rewrite(written) == written, "a second rewrite changes nothing");
    return 0;
}
