/*
 * Turns VALORANT presences into display lines, match events and session counts. A queue id is
 * looked up in kModes for the rounds that win, the round total at which sides swap and the
 * win-by-two rule. valorant_decided applies these rules to the two scores, and the status lines,
 * the events and the win/loss count all rest on that verdict. valorant_events and
 * valorant_count_result compare a previous presence with the current one, so the caller keeps the
 * last presence it passed.
 */
#include "plugins/valorant/valorant_match.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "bus/bus.h"

namespace quorrel {

namespace {

constexpr std::string_view kInGame = "INGAME";

// A rounds_to_win of 0 marks a mode without rounds: it is never decided and gets no Round or Score
// lines and no round events.
struct ModeRow {
    std::string_view queue;
    std::string_view name;
    uint32_t rounds_to_win;
    uint32_t half_round;
    bool win_by_two;
};

// clang-format off
constexpr std::array<ModeRow, 11> kModes{{
    {"competitive", "Competitive",     13, 12, true},
    {"premier",     "Premier",         13, 12, true},
    {"unrated",     "Unrated",         13, 12, false},
    {"swiftplay",   "Swiftplay",        5,  4, false},
    {"spikerush",   "Spike Rush",       4,  3, false},
    {"deathmatch",  "Deathmatch",       0,  0, false},
    {"hurm",        "Team Deathmatch",  0,  0, false},
    {"ggteam",      "Escalation",       0,  0, false},
    {"onefa",       "Replication",      5,  4, false},
    {"snowball",    "Snowball Fight",   0,  0, false},
    {"newmap",      "New Map",         13, 12, false},
}};
// clang-format on

std::string score_text(uint32_t ally, uint32_t enemy) { return std::to_string(ally) + " - " + std::to_string(enemy); }

// Tiers from 3 come three to a named rank: tier 14 gives kTiers[(14 - 3) / 3], "Gold", and (14 -
// 3) % 3 + 1 = 3, so "Gold 3". Tier 27 is "Radiant", and any other out-of-range tier gives empty
// text, which the caller leaves out.
std::string rank_text(uint64_t tier) {
    static constexpr std::array<const char*, 8> kTiers{"Iron",     "Bronze",  "Silver",    "Gold",
                                                      "Platinum", "Diamond", "Ascendant", "Immortal"};
    if (tier == 27) return "Radiant";
    if (tier < 3 || tier > 26) return {};
    return std::string(kTiers[(tier - 3) / 3]) + " " + std::to_string((tier - 3) % 3 + 1);
}

// round(numerator / denominator), halves away from zero, without overflow.
uint64_t rounded_ratio(unsigned __int128 numerator, uint64_t denominator) {
    unsigned __int128 quotient = numerator / denominator;
    unsigned __int128 remainder = numerator % denominator;
    // Tests whether the remainder is at least half the denominator without doubling it: 7 / 2
    // gives 3 remainder 1, and 1 >= 1 makes 4. The denominator must not be zero, and the callers
    // check that first.
    if (remainder >= denominator - remainder) ++quotient;
    return static_cast<uint64_t>(quotient);
}

}  // namespace

// An unknown queue, "custom" included, gets the struct defaults: an empty name, 13 rounds to win,
// no half time and no win by two.
ValorantMode valorant_mode_info(std::string_view queue) {
    for (const ModeRow& row : kModes)
        if (row.queue == queue) return {std::string(row.name), row.rounds_to_win, row.half_round, row.win_by_two};
    return {};
}

bool valorant_decided(uint32_t ally, uint32_t enemy, const ValorantMode& mode) {
    if (mode.rounds_to_win == 0) return false;
    if (std::max(ally, enemy) < mode.rounds_to_win) return false;
    uint32_t lead = ally > enemy ? ally - enemy : enemy - ally;
    // Competitive at 13 - 12 has a lead of 1 and stays open, while 14 - 12 decides it; unrated
    // decides at 13 - 12.
    return !(mode.win_by_two && lead <= 1);
}

bool valorant_presence_decided(const ValorantPresence& p) {
    return valorant_decided(p.ally_score, p.enemy_score, valorant_mode_info(p.queue));
}

Json valorant_status_lines(const ValorantPresence& p) {
    ValorantMode mode = valorant_mode_info(p.queue);
    Json lines = Json::object();
    if (p.state == "PREGAME") {
        lines["State"] = "Agent select";
    } else if (p.state == kInGame) {
        lines["State"] = "In a match";
    } else {
        lines["State"] = p.searching ? "In queue" : "In menus";
    }

    std::string mode_text;
    if (!mode.name.empty()) {
        mode_text = mode.rounds_to_win != 0 ? mode.name + " (first to " + std::to_string(mode.rounds_to_win) + ")"
                                            : mode.name;
    } else {
        // An unknown queue shows its id, and an empty one leaves out the Mode line.
        mode_text = p.queue == "custom" ? "Custom game" : p.queue;
    }
    if (!mode_text.empty()) lines["Mode"] = mode_text;

    if (p.state != "MENUS") {
        if (mode.rounds_to_win != 0) {
            // The next round is the rounds played plus one, so 7 - 5 gives 13. It is dropped once
            // the match is decided, while the score stays.
            if (p.state == kInGame && !valorant_decided(p.ally_score, p.enemy_score, mode))
                lines["Round"] = static_cast<uint64_t>(p.ally_score) + p.enemy_score + 1;
            lines["Score"] = score_text(p.ally_score, p.enemy_score);
        }
        lines["Map"] = p.map;
    }

    if (p.queue == "competitive" || p.queue == "premier") {
        std::string rank = rank_text(p.competitive_tier);
        if (!rank.empty()) lines["Rank"] = rank;
    }
    return lines;
}

std::vector<Json> valorant_events(const ValorantPresence& q, const ValorantPresence& p) {
    std::vector<Json> events;
    ValorantMode mq = valorant_mode_info(q.queue);
    ValorantMode mp = valorant_mode_info(p.queue);
    bool q_in = q.state == kInGame;
    bool p_in = p.state == kInGame;
    uint32_t q_total = q.ally_score + q.enemy_score;
    uint32_t p_total = p.ally_score + p.enemy_score;
    bool q_decided = valorant_decided(q.ally_score, q.enemy_score, mq);

    // On entering a match, the mode name and map are joined by " on ", with either skipped when
    // empty; when both are empty the event has no text.
    if (p_in && !q_in) {
        std::string text;
        for (const std::string* part : std::initializer_list<const std::string*>{&mp.name, &p.map}) {
            if (part->empty()) continue;
            if (!text.empty()) text += " on ";
            text += *part;
        }
        events.push_back(event_object("match.start", "Match started",
                                      text.empty() ? std::nullopt : std::optional<std::string>(text)));
    } else if (p_in && q_in) {
        if (mp.rounds_to_win == 0) return events;
        std::string score = score_text(p.ally_score, p.enemy_score);
        if (p_total > q_total) {
            // Score increases after a deciding score are ignored, so the result is reported once.
            if (q_decided) return events;
            events.push_back(event_object("round.end", p.ally_score > q.ally_score ? "Round won" : "Round lost", score));
            uint32_t p_high = std::max(p.ally_score, p.enemy_score);
            uint32_t q_high = std::max(q.ally_score, q.enemy_score);
            if (valorant_decided(p.ally_score, p.enemy_score, mp)) {
                events.push_back(p.ally_score > p.enemy_score ? event_object("win", "Victory", score)
                                                              : event_object("loss", "Defeat", score));
            } else if (p_high == mp.rounds_to_win - 1 && q_high < p_high) {
                events.push_back(event_object("highlight", "Match point", score));
            } else if (p_total == mp.half_round) {
                events.push_back(event_object("objective", "Half time", score + " · sides swap"));
            }
        } else if (p_total < q_total && !q_decided) {
            events.push_back(event_object("match.end", "Match over", "last seen " + score_text(q.ally_score, q.enemy_score)));
        }
    } else if (q_in && !p_in) {
        // Leaving an undecided match after at least one round reads the result off the lead.
        if (q_total != 0 && !q_decided && mq.rounds_to_win != 0) {
            std::string score = score_text(q.ally_score, q.enemy_score);
            if (q.ally_score > q.enemy_score) {
                events.push_back(event_object("win", "Victory", score));
            } else if (q.ally_score < q.enemy_score) {
                events.push_back(event_object("loss", "Defeat", score));
            } else {
                events.push_back(event_object("match.end", "Match over", score));
            }
        }
    }
    return events;
}

void valorant_count_result(const ValorantPresence& previous, const ValorantPresence& current,
                           ValorantSessionTotals& totals) {
    // A result is counted only on the poll where the match turns decided. A match left undecided
    // is not counted here, though valorant_events reports a result for it.
    if (valorant_presence_decided(previous) || !valorant_presence_decided(current)) return;
    if (current.ally_score > current.enemy_score) {
        ++totals.wins;
    } else {
        ++totals.losses;
    }
}

std::vector<std::pair<std::string, Json>> valorant_session_stats(const ValorantSessionTotals& t) {
    std::vector<std::pair<std::string, Json>> lines;
    if (t.kills != 0 || t.deaths != 0 || t.assists != 0) {
        lines.emplace_back("Session K / D / A", std::to_string(t.kills) + " / " + std::to_string(t.deaths) + " / " +
                                                    std::to_string(t.assists));
        char ratio[64];
        std::snprintf(ratio, sizeof ratio, "%.2f",
                      static_cast<double>(t.kills) / static_cast<double>(std::max<uint64_t>(t.deaths, 1)));
        lines.emplace_back("Session K/D", std::string(ratio));
    }
    // A score of 4321 over 18 rounds is 240.05, rounded to 240. Below, 27 headshots in 80 shots
    // give 33.75, printed as "34%".
    if (t.rounds_played != 0) lines.emplace_back("Session combat score", rounded_ratio(t.score, t.rounds_played));
    if (t.shots != 0)
        lines.emplace_back("Session headshots",
                           std::to_string(rounded_ratio(static_cast<unsigned __int128>(t.headshots) * 100, t.shots)) + "%");
    if (t.wins != 0 || t.losses != 0)
        lines.emplace_back("Session record", std::to_string(t.wins) + "W " + std::to_string(t.losses) + "L");
    return lines;
}

}  // namespace quorrel
