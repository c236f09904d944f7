#pragma once
// Minecraft Java's latest.log, line by line: which lines are about a player's death, advancement,
// join or leave, or name the signed-in account, and what each does to the counters of the one
// player being followed.
//
// Only INFO lines count, so warnings and errors never do, and every message the log marks as chat
// ("[CHAT]") is ignored: chat is never read out. Player names are the game's own 1 to 16 letters,
// digits and underscores.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/tail/line_update.h"

namespace quorrel {

enum class MinecraftLineKind { SettingUser = 0, Death = 1, Advancement = 2, Joined = 3, Left = 4 };

struct MinecraftLine {
    std::string player;
    std::optional<std::string> detail;  // the death message, or the advancement's name
    MinecraftLineKind kind = MinecraftLineKind::SettingUser;
};

// One recognised line; none for every other line.
std::optional<MinecraftLine> minecraft_parse_line(std::string_view line);

// The counters of the line handler, kept for the plugin's life on the tail thread.
struct MinecraftCounts {
    std::string configured_player;  // the "player" setting; empty: learned from the log
    std::string current_player;     // whose lines count; empty: everyone's
    uint32_t deaths = 0;
    uint32_t advancements = 0;
};

MinecraftCounts minecraft_counts_new(std::string configured_player);

// {"Deaths": n, "Advancements": n}
Json minecraft_stats(const MinecraftCounts& counts);

// What one line does: a "Setting user" line may change whose lines count (and publishes nothing);
// a death, advancement, join or leave of that player counts, may give an event and republishes
// the statistics.
LogLineUpdate minecraft_apply_line(MinecraftCounts& counts, std::string_view line);

}  // namespace quorrel
