#pragma once
// Path of Exile's Client.txt, line by line: the area the game generates (its act), the zone the
// character enters, level-ups, deaths and whispers received, and what each does to the state the
// statistics show.
//
// Every line holds a date, a time, client numbers and a bracketed tag, then the message after the
// first "] ". The game's own notices start with ": "; players' chat starts with their name (or a
// channel sign and the name), so it can never pass for one: chat is ignored, whispers ("@From ")
// are counted and never kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/tail/line_update.h"

namespace quorrel {

struct PoeAreaGenerated {
    std::string area_code;
    std::optional<uint32_t> act;  // from a code such as "1_1_town", "G2_3" or "10_2"
    uint32_t area_level = 0;
};
struct PoeZoneEntered {
    std::string zone;
};
struct PoeLevelUp {
    std::string character;
    std::string character_class;
    uint32_t level = 0;
};
struct PoeSlain {
    std::string character;
};
struct PoeWhisper {};

using PoeLine = std::variant<PoeAreaGenerated, PoeZoneEntered, PoeLevelUp, PoeSlain, PoeWhisper>;

// One recognised line; none for chat, other notices and numbers that do not fit 32 bits.
std::optional<PoeLine> poe_parse_line(std::string_view line);

// What the statistics show, kept for the plugin's life on the tail thread.
struct PoeState {
    std::string zone;
    std::optional<uint32_t> act;
    std::optional<uint32_t> level;
    uint32_t deaths = 0;
    uint32_t whispers = 0;
    std::string character;  // the "character" setting; empty: every character's level-ups and deaths
};

// {"Zone", "Act" (known and not 0), "Level" (known and not 0), "Deaths", "Whispers"}
Json poe_stats(const PoeState& state);

// What one line does; every recognised line republishes the statistics, also a level-up or death
// of another character, which changes nothing.
LogLineUpdate poe_apply_line(PoeState& state, std::string_view line);

}  // namespace quorrel
