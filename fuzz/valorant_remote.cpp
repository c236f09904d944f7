// Replies of the VALORANT publisher's services and the Riot Client's session list: the first piece
// (up to the first NUL byte) is the user's puuid, each further piece a reply, read as a match-details
// reply, a current-match reply and a session list. The results are summed as the worker sums them
// and written into the statistics lines; texts must be valid UTF-8.
#include "plugins/valorant/riot_remote.h"
#include "plugins/valorant/valorant_match.h"
#include "sound_events.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data, size));
    if (pieces.size() < 2) return 0;
    const std::string puuid(pieces[0]);
    ValorantSessionTotals totals;
    for (size_t i = 1; i < pieces.size(); ++i) {
        auto reply = json_parse(pieces[i]);
        if (!reply) continue;
        if (auto result = valorant_parse_match_details(*reply, puuid)) {
            fuzz::require(result->headshots <= result->shots, "headshots are part of the shots");
            totals.score += result->score;
            totals.rounds_played += result->rounds_played;
            totals.headshots += result->headshots;
            totals.shots += result->shots;
            totals.kills += result->kills;
            totals.deaths += result->deaths;
            totals.assists += result->assists;
        }
        if (auto agent = valorant_agent_from_match(*reply, puuid)) {
            fuzz::require(!agent->empty() && utf8_is_valid(*agent), "the agent is a name from the table");
        }
        if (auto region = valorant_region_from_sessions(*reply)) {
            fuzz::require(utf8_is_valid(*region), "the region is valid UTF-8");
            if (auto shard = valorant_shard_of(*region)) (void)valorant_remote_hosts(*region, *shard);
        }
        Json stats = Json::object();
        for (auto& [key, value] : valorant_session_stats(totals)) stats[key] = std::move(value);
        fuzz::require_sound_stats(stats);
        (void)json_dump(stats);
    }
    return 0;
}
