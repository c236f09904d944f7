#pragma once
// Hearthstone's Power.log, line by line: the start of a game, the players' names, the two heroes'
// classes, the play state of each player and the end of the game; and what each line does to the
// counts of wins, losses and the streak.
//
// The game writes thousands of lines per game; only five kinds matter and every other line is
// ignored without touching the statistics.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugins/tail/line_update.h"

namespace quorrel {

struct HearthstoneNewGame {};
struct HearthstonePlayer {
    uint32_t id = 0;
    std::string name;
};
struct HearthstoneHero {
    std::string hero_class;
};
struct HearthstonePlayState {
    std::string entity;
    std::string value;  // "WON", "LOST" or "TIED"
};
struct HearthstoneGameComplete {};

using HearthstoneLine =
    std::variant<HearthstoneNewGame, HearthstonePlayer, HearthstoneHero, HearthstonePlayState, HearthstoneGameComplete>;

// The class of a hero card's two digits ("08" gives "Mage"); "Hero" for numbers outside the table.
std::string hearthstone_hero_class(std::string_view digits);

// What the line is; none for every other line, for a hero power card (a hero card id whose lower-
// case suffix begins or ends with "bp", as in HERO_07bp and HERO_07ebp) and for a player id beyond
// 32 bits.
std::optional<HearthstoneLine> hearthstone_classify_line(std::string_view line);

struct HearthstoneState {
    std::string player;  // whose play states count
    std::string last_game;
    std::vector<std::string> heroes;  // at most 2, in the order seen
    std::string result;
    uint32_t wins = 0;
    uint32_t losses = 0;
    int32_t streak = 0;  // positive: a run of wins; negative: a run of losses
    bool game_open = false;
    std::string configured_player;  // the "player" setting; empty: learned from the log
};

// A state at the start of the plugin, with the "player" setting.
HearthstoneState hearthstone_state_new(std::string player);

// {"Wins", "Losses", "Streak", "Last game" (when not empty)}
Json hearthstone_stats(const HearthstoneState& state);

// What one line does: the events to publish and the statistics; an ignored line gives nothing at
// all (not even the statistics).
LogLineUpdate hearthstone_apply_line(HearthstoneState& state, std::string_view line);

}  // namespace quorrel
