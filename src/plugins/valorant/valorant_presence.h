#pragma once
// The user's own VALORANT presence, as the Riot Client shows it to friends: the loop state (menus,
// agent select, in a match), map, queue, client version, rank tier and the round score. The client
// lists every presence it knows (friends, other Riot games); the user's own VALORANT entry carries
// its details as Base64-encoded JSON in "private". All values are checked and cut here, since they
// come from another program and reach the overlay.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "util/json.h"

namespace quorrel {

struct ValorantPresence {
    std::string state;           // "sessionLoopState": "MENUS", "PREGAME", "INGAME", ...
    std::string map;             // display name, at most 24 letters, digits and spaces
    std::string queue;           // "custom" for custom games, else the queue id (24 characters)
    std::string client_version;  // at most 64 letters, digits, "-" and "."
    uint64_t competitive_tier = 0;
    uint32_t ally_score = 0;   // 0 to 99
    uint32_t enemy_score = 0;  // 0 to 99
    bool searching = false;    // in the menus while the party is matchmaking
};

// The characters of `text` that are ASCII letters, digits or spaces, at most `n` of them.
std::string valorant_keep_alnum_space(std::string_view text, std::size_t n);
// The same for ASCII letters, digits, "-" and ".".
std::string valorant_keep_name_chars(std::string_view text, std::size_t n);

// The value under `key` at the top level of the decoded presence, else under "matchPresenceData",
// else under "partyPresenceData"; a null counts as absent; null when none has it.
Json valorant_presence_data(const Json& decoded, std::string_view key);

// 1 to 64 characters, each a hexadecimal digit or "-" (player and match ids; they go into paths).
bool valorant_id_valid(const Json& value);

// The presence read from a decoded "private" object; nothing when its "sessionLoopState" is not a
// text.
std::optional<ValorantPresence> valorant_presence_from_private(const Json& decoded);

// The user's presence from a "/chat/v4/presences" reply: the first entry of "presences" with this
// puuid and the product "valorant", its "private" decoded from Base64 and read as JSON.
std::optional<ValorantPresence> valorant_find_presence(const Json& reply, const std::string& puuid);

// Asks the Riot Client for the puuid (when `puuid` is empty; a valid one is kept there) and for the
// presences; nothing when any step fails.
std::optional<ValorantPresence> valorant_read_presence(const HttpAgent& agent, std::string& puuid);

}  // namespace quorrel
