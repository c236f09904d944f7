/*
 * Rewrites log.config so that it ends with the logging block. The old text has its line ends made
 * "\n", loses its first Power section and trailing white space, gets the block appended and is
 * turned back to "\r\n". The action wraps this with the file's read, checks and atomic write.
 */
#include "plugins/hearthstone/hearthstone_logconfig.h"

#include <re2/re2.h>

#include "platform/files.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "util/strings.h"

namespace quorrel {

namespace {

const re2::RE2& power_header() {
    static const re2::RE2 compiled(R"((?i)\[Power\]\n)", re2::RE2::Quiet);
    return compiled;
}

// The text without its first "[Power]" section: from the header to the first later line that
// starts a section ("["), or to the end.
std::string without_power_section(const std::string& text) {
    re2::StringPiece header;
    // Without a Power header the text is kept unchanged.
    if (!power_header().Match(text, 0, text.size(), re2::RE2::UNANCHORED, &header, 1)) return text;
    const size_t begin = static_cast<size_t>(header.data() - text.data());
    size_t line = begin + header.size();
    // For "[Power]\nLogLevel=1\n[Zone]\nx\n" this skips "LogLevel=1\n" and stops at "[Zone]",
    // which is kept.
    while (line < text.size() && text[line] != '[') {
        size_t next = text.find('\n', line);
        line = next == std::string::npos ? text.size() : next + 1;
    }
    return text.substr(0, begin) + text.substr(line);
}

}  // namespace

std::string hearthstone_logconfig_rewrite(std::string_view old_text) {
    // Line ends are made "\n" first, so the header pattern matches in "\r\n" files and the final
    // conversion makes no "\r\r\n".
    std::string text = without_power_section(replace_all(old_text, "\r\n", "\n"));
    std::string_view kept = trim_end_unicode_whitespace(text);
    // A file that is empty or holds only the old section becomes the block alone, with no blank
    // line before it.
    std::string content = kept.empty() ? std::string() : std::string(kept) + "\n\n";
    content += kHearthstoneLoggingBlock;
    return replace_all(content, "\n", "\r\n");
}

Result<std::string> hearthstone_enable_logs(const std::filesystem::path& path) {
    auto existing = read_file_if_exists(path);
    if (!existing) return make_error(existing.error());
    const std::string old_text = existing->value_or("");
    if (!utf8_is_valid(old_text)) return make_error("log.config is not valid UTF-8; it was left as it is");
    if (path.has_parent_path()) {
        if (Status made = create_folders(path.parent_path()); !made) return make_error(made.error());
    }
    if (Status written = write_file_atomic(path, hearthstone_logconfig_rewrite(old_text)); !written)
        return make_error(written.error());
    // The path is sanitised so that a name that is not UTF-8 still gives valid text in the
    // message.
    return "Wrote " + utf8_sanitize(path.native()) + ". Restart Hearthstone for it to take effect.";
}

ActionHandler hearthstone_enable_logs_action(std::optional<std::filesystem::path> path) {
    return [path = std::move(path)](Json) -> Result<Json> {
        // The path is checked on each run, so a missing one fails the action and not the plugin's
        // start; the Json argument is not used.
        if (!path) return make_error(kHearthstoneNoLogConfig);
        auto result = hearthstone_enable_logs(*path);
        if (!result) return make_error(result.error());
        return Json(std::move(result).value());
    };
}

}  // namespace quorrel
