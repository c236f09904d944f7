// Minecraft's latest.log through the plugin's line step, with the "player" setting first. Whatever
// the lines hold, a counted player has a real player name, and a sign-in line changes whose lines
// count without publishing anything.
#include "log_lines.h"
#include "plugins/minecraft/minecraft_lines.h"

using namespace quorrel;

namespace {

bool is_player_name(const std::string& name) {
    if (name.empty() || name.size() > 16) return false;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::LogInput input = fuzz::log_input(data, size);
    MinecraftCounts counts = minecraft_counts_new(input.setting);
    fuzz::run_log_lines(input.text, "minecraft", [&](std::string_view line) {
        const auto parsed = minecraft_parse_line(line);
        if (parsed && parsed->kind != MinecraftLineKind::SettingUser)
            fuzz::require(is_player_name(parsed->player), "players have a player name");
        LogLineUpdate update = minecraft_apply_line(counts, line);
        if (parsed && parsed->kind == MinecraftLineKind::SettingUser)
            fuzz::require(update.events.empty() && !update.stats, "a sign-in publishes nothing");
        if (!parsed) fuzz::require(update.events.empty() && !update.stats, "other lines publish nothing");
        return update;
    });
    return 0;
}
