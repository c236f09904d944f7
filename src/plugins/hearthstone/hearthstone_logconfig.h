#pragma once
// Hearthstone writes Power.log only when its log.config has a "[Power]" section that switches it
// on. The "enable logs" action rewrites log.config so that it ends with that section, keeping every
// other section the user or other tools put there, and asks for a restart of the game.
//
// The file is replaced whole (temporary file, flush, rename), so the game never reads a half-written
// one, and content that is not UTF-8 is refused before anything is written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/actions.h"
#include "util/result.h"

namespace quorrel {

// The section the action writes, lines ending in "\n".
inline constexpr const char* kHearthstoneLoggingBlock =
    "[Power]\nLogLevel=1\nFilePrinting=True\nConsolePrinting=False\nScreenPrinting=False\nVerbose=True\n";

// Why the action cannot run without a path: on Linux LOCALAPPDATA is normally not set, and a
// relative one would put log.config under the program's working folder.
inline constexpr const char* kHearthstoneNoLogConfig =
    "set logConfig to the path of Hearthstone's log.config (LOCALAPPDATA is not set)";

// The new content of log.config for its old content (UTF-8): the first "[Power]" section (its
// header in any letter case, followed by a line feed) removed, trailing white space dropped, one
// empty line, then the logging block; every line ending in "\r\n".
std::string hearthstone_logconfig_rewrite(std::string_view old_text);

// Reads, rewrites and replaces log.config at `path` (a missing file or folder is created) and gives
// "Wrote {path}. Restart Hearthstone for it to take effect.", or the system's error text.
Result<std::string> hearthstone_enable_logs(const std::filesystem::path& path);

// The action's handler: the result above as a JSON text. Without a path it fails with
// kHearthstoneNoLogConfig and writes nothing.
ActionHandler hearthstone_enable_logs_action(std::optional<std::filesystem::path> path);

}  // namespace quorrel
