#pragma once
// The publisher's remote match services, asked as the user with the session that the Riot Client
// already holds: the agent picked for the current match (game-session service) and the user's
// results once a match has ended (player-data service). The session's tokens are borrowed from the
// Riot Client for each use and dropped with it; they are sent to these services only, over
// connections whose certificates are checked, and never logged, stored or shown.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "util/json.h"

namespace quorrel {

struct RiotRemoteHosts {
    std::string game_session;  // "host" or "host:port": current match and agent select
    std::string player_data;   // match details
};

// The services' host names for a region and its shard.
RiotRemoteHosts valorant_remote_hosts(const std::string& region, const std::string& shard);

// The shard of a region named by the Riot Client's "-ares-deployment=" argument: na, latam and br
// share "na"; eu, ap and kr are their own. Nothing for any other region.
std::optional<std::string> valorant_shard_of(std::string_view region);

// Knobs the product keeps fixed; tests point the hosts at local fakes.
struct RiotRemoteSettings {
    std::chrono::milliseconds timeout{6000};
    std::function<RiotRemoteHosts(const std::string& region, const std::string& shard)> hosts = valorant_remote_hosts;
};

struct RiotRemoteSession {
    std::string access_token;
    std::string entitlements_token;
    std::string client_version;
    HttpAgent agent;  // certificates checked, 6 s per request
    std::string region;
    std::string shard;
    RiotRemoteHosts hosts;
};

// The region named by the "valorant" entry of a "/product-session/v1/external-sessions" reply.
std::optional<std::string> valorant_region_from_sessions(const Json& sessions);

// Borrows the Riot Client's tokens and region through the local agent; nothing when a request
// fails, a value is missing or the region is not in the shard table. The remote agent shares the
// local agent's abort check.
std::optional<RiotRemoteSession> valorant_remote_session(const HttpAgent& local, const std::string& client_version,
                                                         const RiotRemoteSettings& settings);

// "X-Riot-ClientPlatform": Base64 of the fixed description of a Windows PC that the services expect.
std::string riot_client_platform();

// GET https://{host}{path} with the session's four headers; the reply parsed as JSON, or nothing.
std::optional<Json> riot_remote_get(const RiotRemoteSession& session, const std::string& host, const std::string& path);

// The agent of a "CharacterID" (any letter case); nothing for an id not in the table.
std::optional<std::string> valorant_agent_name(std::string_view character_id);

// The first element of an array whose "subject" is the puuid; null when there is none.
Json valorant_find_player(const std::string& puuid, const Json& value);

struct ValorantCurrentMatch {
    std::string match_id;
    std::optional<std::string> agent;  // none: not picked yet, or not learned
};

// The agent of a current-match reply ("Players", else "AllyTeam" "Players").
std::optional<std::string> valorant_agent_from_match(const Json& match, const std::string& puuid);

// The match id and agent of the user's current match, in agent select (`pregame`) or in the match;
// nothing when the first request fails or gives no valid match id.
std::optional<ValorantCurrentMatch> valorant_current_agent(const RiotRemoteSession& session, const std::string& puuid,
                                                           bool pregame);

struct ValorantMatchResult {
    uint64_t kills = 0;
    uint64_t deaths = 0;
    uint64_t assists = 0;
    uint64_t score = 0;
    uint64_t rounds_played = 0;
    uint64_t headshots = 0;
    uint64_t shots = 0;  // headshots, body shots and leg shots
};

// The user's results in a match-details reply; nothing when the player or a whole-number kills,
// deaths or assists is missing.
std::optional<ValorantMatchResult> valorant_parse_match_details(const Json& details, const std::string& puuid);

// Asks the player-data service for the match's details and reads the user's results.
std::optional<ValorantMatchResult> valorant_match_details(const RiotRemoteSession& session, const std::string& puuid,
                                                          const std::string& match_id);

}  // namespace quorrel
