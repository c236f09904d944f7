#pragma once
// The "install" action of the Rocket League plugin: the game offers its Stats API only when
// "TAGame/Config/DefaultStatsAPI.ini" in its install folder sets a PacketSendRate above 0. The
// action finds the folder, keeps a copy of the file as it was before the first edit, and sets that
// one line, leaving every other line as it was.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace quorrel {

inline constexpr const char* kRlStatsIni = "TAGame/Config/DefaultStatsAPI.ini";

// Where the game is looked for; tests hand in their own folders.
struct RlInstallOptions {
    std::optional<std::vector<std::filesystem::path>> steam_folders;  // none: this machine's Steam folders
    std::optional<std::vector<std::filesystem::path>> epic_folders;   // none: this platform's Epic folders
};

// Whether the folder holds the stats ini (its metadata can be read).
bool rl_has_stats_ini(const std::filesystem::path& folder);
// The first candidate that holds the stats ini, tried strictly in order.
std::optional<std::filesystem::path> rl_find_install_dir(const std::vector<std::filesystem::path>& candidates);

// The "packetSendRate" setting rounded half up and kept between 1 and 120 (30 when it is not a
// finite number), as text.
std::string rl_packet_send_rate_text(const Json& settings);

// The ini text with "PacketSendRate={rate}" set in the section "TAGame.MatchStatsExporter_TA": the
// section's first key line (any case, blanks allowed) replaced, else a line inserted at the end of
// the section (just before the next header, or right after the header of the last section), else
// the section appended. The line ending of the text ("\r\n" when it holds any) is used throughout.
std::string rl_set_packet_send_rate(std::string_view ini, std::string_view rate_text);

// The action: the game folder is the argument's "dir" (an absolute path) when given, else the first
// of the "installDir" setting, the Steam library folder "rocketleague" and the Epic folders that
// holds the ini. Returns "Wrote {path}. Restart Rocket League. The original was saved next to it
// as .bak." or the error text.
Result<Json> rl_install_stats_api(const Json& settings, const Json& argument, const RlInstallOptions& options = {});

}  // namespace quorrel
