/*
 * Recognises the few Power.log lines that matter and folds each one into a HearthstoneState.
 * hearthstone_apply_line classifies the line and then changes the state. A game start opens a
 * game, a player line may name the player, and hero lines collect classes. The player's own play
 * state sets the result, and the completion line closes the game, counts it and publishes its
 * events.
 */
#include "plugins/hearthstone/hearthstone_lines.h"

#include <re2/re2.h>

#include <charconv>
#include <limits>

namespace quorrel {

namespace {

// Each pattern is tried with PartialMatch, so the log's own prefix before this text does not
// matter; a trailing \s*$ allows only white space after it.
struct HearthstonePatterns {
    re2::RE2 create_game{R"(DebugPrintPower\(\) -\s+CREATE_GAME\s*$)", re2::RE2::Quiet};
    re2::RE2 player{R"(DebugPrintGame\(\) - PlayerID=(\d+), PlayerName=(.+)$)", re2::RE2::Quiet};
    // Captures the digits and the lower-case suffix: "HERO_08" gives "08" and "", while
    // "HERO_07ebp" gives "07" and "ebp".
    re2::RE2 hero{R"(FULL_ENTITY - Creating ID=\d+ CardID=HERO_(\d{2})([a-z]*)\s*$)", re2::RE2::Quiet};
    re2::RE2 play_state{R"(Entity=(.+?) tag=PLAYSTATE value=(WON|LOST|TIED)\s*$)", re2::RE2::Quiet};
    re2::RE2 complete{R"(Entity=GameEntity tag=STATE value=COMPLETE\s*$)", re2::RE2::Quiet};
};

// Built once, on first use; C++ makes the static's initialisation thread-safe, so every caller
// shares one compiled set.
const HearthstonePatterns& patterns() {
    static const HearthstonePatterns compiled;
    return compiled;
}

// A hero's hero power is created right after the hero with the hero's id and "bp" added: HERO_07bp
// for the basic hero, HERO_07ebp or HERO_06ahbp for alternate heroes. Either form names no hero.
bool is_hero_power(std::string_view suffix) {
    // An empty suffix, as from "HERO_08", is a hero, while "bp", "ebp" and "ahbp" are not; the
    // size check keeps the end test from starting before the first character.
    return suffix.substr(0, 2) == "bp" || (suffix.size() >= 2 && suffix.substr(suffix.size() - 2) == "bp");
}

void add_saturating(uint32_t& count) {
    if (count < std::numeric_limits<uint32_t>::max()) ++count;
}

// A TIED result, or none at all, leaves counts and streak unchanged. A win after a streak of -3
// restarts it at 1, and a win at 2 makes it 3.
void count_result(HearthstoneState& state) {
    if (state.result == "WON") {
        add_saturating(state.wins);
        if (state.streak <= 0) {
            state.streak = 1;
        } else if (state.streak < std::numeric_limits<int32_t>::max()) {
            ++state.streak;
        }
    } else if (state.result == "LOST") {
        add_saturating(state.losses);
        if (state.streak >= 0) {
            state.streak = -1;
        } else if (state.streak > std::numeric_limits<int32_t>::min()) {
            --state.streak;
        }
    }
}

// A completion line with no open game, such as a second one or one before any CREATE_GAME, changes
// nothing.
void end_game(HearthstoneState& state, LogLineUpdate& update) {
    if (!state.game_open) return;
    state.game_open = false;
    count_result(state);
    // With fewer or more than two heroes this clears the previous game's name, so the statistics
    // then leave out "Last game".
    state.last_game = state.heroes.size() == 2 ? state.heroes[0] + " vs " + state.heroes[1] : std::string();
    if (state.result == "WON") update.events.push_back(log_event("win", "hearthstone", "Victory", state.last_game));
    if (state.result == "LOST") update.events.push_back(log_event("loss", "hearthstone", "Defeat", state.last_game));
    // Published for every closed game; its detail is empty when no play state of the player was
    // seen.
    update.events.push_back(log_event("match.end", "hearthstone", "Game end", state.result));
}

}  // namespace

// Needs exactly two digits: "8" and "123" give "Hero", as do "00" and "12", which fall outside 1
// to 11.
std::string hearthstone_hero_class(std::string_view digits) {
    static const char* const kClasses[] = {"Warrior", "Shaman", "Rogue",  "Paladin",      "Hunter",      "Druid",
                                           "Warlock", "Mage",   "Priest", "Demon Hunter", "Death Knight"};
    unsigned number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.size() != 2 || error != std::errc() || end != digits.data() + digits.size()) return "Hero";
    if (number < 1 || number > std::size(kClasses)) return "Hero";
    return kClasses[number - 1];
}

std::optional<HearthstoneLine> hearthstone_classify_line(std::string_view line) {
    const HearthstonePatterns& p = patterns();
    const re2::StringPiece text(line.data(), line.size());
    if (re2::RE2::PartialMatch(text, p.create_game)) return HearthstoneNewGame{};

    std::string first;
    std::string second;
    if (re2::RE2::PartialMatch(text, p.player, &first, &second)) {
        uint32_t id = 0;
        auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), id);
        if (error != std::errc() || end != first.data() + first.size()) return std::nullopt;
        return HearthstonePlayer{id, std::move(second)};
    }
    if (re2::RE2::PartialMatch(text, p.hero, &first, &second)) {
        if (is_hero_power(second)) return std::nullopt;
        return HearthstoneHero{hearthstone_hero_class(first)};
    }
    if (re2::RE2::PartialMatch(text, p.play_state, &first, &second))
        return HearthstonePlayState{std::move(first), std::move(second)};
    if (re2::RE2::PartialMatch(text, p.complete)) return HearthstoneGameComplete{};
    return std::nullopt;
}

// Play states are compared with player, which the log may later replace; configured_player keeps
// the setting, so only an empty setting lets the log choose.
HearthstoneState hearthstone_state_new(std::string player) {
    HearthstoneState state;
    state.player = player;
    state.configured_player = std::move(player);
    return state;
}

Json hearthstone_stats(const HearthstoneState& state) {
    Json stats = Json::object();
    stats["Wins"] = state.wins;
    stats["Losses"] = state.losses;
    stats["Streak"] = state.streak;
    if (!state.last_game.empty()) stats["Last game"] = state.last_game;
    return stats;
}

LogLineUpdate hearthstone_apply_line(HearthstoneState& state, std::string_view line) {
    LogLineUpdate update;
    std::optional<HearthstoneLine> kind = hearthstone_classify_line(line);
    if (!kind) return update;

    if (std::holds_alternative<HearthstoneNewGame>(*kind)) {
        // An earlier game that was never completed is dropped here uncounted.
        state.heroes.clear();
        state.result.clear();
        state.game_open = true;
        update.events.push_back(log_event("match.start", "hearthstone", "Game started"));
    } else if (auto* player = std::get_if<HearthstonePlayer>(&*kind)) {
        // Without a setting, the player is the last name written as a BattleTag ("Name#1234"); a
        // hidden opponent shows as "UNKNOWN HUMAN PLAYER" instead.
        if (state.configured_player.empty() && player->name.find('#') != std::string::npos) state.player = player->name;
    } else if (auto* hero = std::get_if<HearthstoneHero>(&*kind)) {
        if (state.heroes.size() < 2) state.heroes.push_back(hero->hero_class);
    } else if (auto* play_state = std::get_if<HearthstonePlayState>(&*kind)) {
        // While no player is known, every play state is ignored; a later one overwrites an earlier
        // one until the game closes.
        if (!state.player.empty() && play_state->entity == state.player) state.result = play_state->value;
    } else {
        end_game(state, update);
    }
    // Any recognised line returns the full statistics, even one that changed nothing, such as an
    // opponent's name.
    update.stats = hearthstone_stats(state);
    return update;
}

}  // namespace quorrel
