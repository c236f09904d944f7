#pragma once
// Valve game-state integration, shared by the Counter-Strike 2 and Dota 2 plugins. The game reads a
// small cfg file from its cfg folder and from then on POSTs its state as JSON to a listener of ours
// on 127.0.0.1. A plugin describes its game with a GsiGame; gsi_start installs the file, registers
// the "install" action and runs the receiver thread, which checks each post's token and hands the
// payload to the game's mapping (a pure function), then publishes what it yields.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/plugin.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

// What a mapping returns for one accepted post.
struct GsiUpdate {
    std::vector<Json> events;   // event objects, in publishing order
    std::optional<Json> stats;  // the plugin's new statistics; none keeps the old ones
    std::optional<Json> state;  // the mapping's new state; none keeps the current one
};

// (previous accepted payload or nullptr, payload, current state) -> update. Runs on the receiver
// thread, one post at a time; must not throw.
using GsiApplyPayload = GsiUpdate (*)(const Json* previous, const Json& payload, const Json& state);
using GsiNewState = Json (*)();

struct GsiGame {
    std::string steam_folder;   // under a library's steamapps/common
    std::string cfg_subfolder;  // the cfg folder below the game folder, forward slashes
    std::string cfg_file_name;
    std::vector<std::string> sections;  // the "data" block, in order
    GsiNewState new_state = nullptr;
    GsiApplyPayload apply_payload = nullptr;
    uint16_t default_port = 0;
};

// Knobs the product keeps fixed; tests shorten them.
struct GsiOptions {
    std::chrono::milliseconds silence{30'000};  // no accepted post for longer: statistics removed
    std::chrono::milliseconds wait_slice{200};  // how long one pass waits for a request
    // The Steam folders to search; none means this machine's (platform) candidates.
    std::optional<std::vector<std::filesystem::path>> steam_folders;
};

inline constexpr std::size_t kGsiBodyLimit = 1'048'576;

// The "port" setting when it is a whole JSON number (unsigned or non-negative integer) from 1 to
// 65535, else the game's default port.
uint16_t gsi_port_from_settings(const Json& settings, uint16_t default_port);

// A saved token is kept only when it is 16 to 128 characters of [A-Za-z0-9_-]: it is written into
// the cfg file as it stands, so anything that could break out of its quotes is replaced.
bool gsi_token_acceptable(const Json& token);
// 16 bytes from the system's cryptographic generator as 32 lower-case hex digits.
Result<std::string> gsi_new_token();
// Equal length and bytes, compared over every byte without stopping at the first difference.
bool gsi_token_matches(const Json& payload, const std::string& token);

// `        "{section}" "1"` per section.
std::vector<std::string> gsi_format_data_line(const std::vector<std::string>& sections);
// The whole cfg file text.
std::string gsi_cfg_text(uint16_t port, const std::string& token, const std::vector<std::string>& sections);

// What the "install" action needs, copied once at start.
struct GsiInstallArgs {
    std::string token;
    Json settings;  // effective settings (for "cfgDir")
    std::string steam_folder;
    std::string cfg_subfolder;
    std::string cfg_file_name;
    std::vector<std::string> sections;
    uint16_t port = 0;
    std::optional<std::vector<std::filesystem::path>> steam_folders;  // none: this machine's
};

struct GsiWritten {
    std::filesystem::path path;
    bool written = false;  // false: the file already held exactly this text
};

// Chooses the game's install folder (argument "dir" when it is not empty, else setting "cfgDir",
// else the Steam lookup), appends the game's cfg subfolder unless the folder already ends with it,
// and writes the file there (owner-only: it holds the token) unless it already holds the same
// bytes. A folder the user names is taken only when the game's own folder is there (its
// "game/csgo" below the install folder, or above the cfg folder given); anything else is refused
// with nothing written and no folder made. Temporary files of earlier writes whose process has
// died are removed first.
Result<GsiWritten> gsi_write_cfg(const GsiInstallArgs& args, const Json& argument);
// The "install" action: "Wrote {path}. Restart the game so it reads the file." `on_written`, when
// given, hears of the file once it holds the text (written now or already).
Result<Json> gsi_install_action(const GsiInstallArgs& args, const Json& argument,
                                const std::function<void(const GsiWritten&)>& on_written = {});

// Installs the file, registers "install", starts the receiver thread named after the plugin id.
Result<StopHandle> gsi_start(PluginContext context, const GsiGame& game, GsiOptions options = {});

}  // namespace quorrel
