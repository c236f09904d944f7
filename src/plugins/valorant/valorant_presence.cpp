/*
 * Reads the user's own VALORANT presence from the Riot Client's local chat API and reduces it to a
 * ValorantPresence. valorant_read_presence gets the puuid once and then the presence list.
 * valorant_find_presence picks the matching entry and decodes its Base64 "private" into JSON.
 * valorant_presence_from_private then reads each field through valorant_presence_data, cutting
 * texts to a fixed character set and length and clamping the scores.
 */
#include "plugins/valorant/valorant_presence.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "plugins/official/game_values.h"
#include "plugins/valorant/riot_local.h"
#include "util/base64.h"

namespace quorrel {

namespace {

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

template <class Keep>
std::string keep_chars(std::string_view text, std::size_t n, Keep keep) {
    std::string out;
    for (char c : text) {
        if (out.size() >= n) break;
        if (keep(c)) out.push_back(c);  // only ASCII is kept, so one byte is one character
    }
    return out;
}

// The map's internal name (the last part of "matchMap") to the name players know.
std::string map_display_name(std::string_view internal) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kMaps{{
        {"Bonsai", "Split"},
        {"Duality", "Bind"},
        {"Triad", "Haven"},
        {"Port", "Icebox"},
        {"Foxtrot", "Breeze"},
        {"Canyon", "Fracture"},
        {"Pitt", "Pearl"},
        {"Jam", "Lotus"},
        {"Juliett", "Sunset"},
        {"Infinity", "Abyss"},
        {"Rook", "Corrode"},
    }};
    for (const auto& [name, display] : kMaps)
        if (name == internal) return std::string(display);
    return std::string(internal);
}

// A value for which unsigned_whole yields nothing reads as 0. Larger values are clamped to 99,
// which also keeps the uint32_t cast in range.
uint32_t score_of(const Json& value) {
    std::optional<uint64_t> n = game_values::unsigned_whole(&value);
    if (!n) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(*n, 99));
}

// Non-text values, null included, become empty text, so the filters and comparisons below need no
// type checks.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

std::string valorant_keep_alnum_space(std::string_view text, std::size_t n) {
    return keep_chars(text, n, [](char c) { return ascii_alnum(c) || c == ' '; });
}

std::string valorant_keep_name_chars(std::string_view text, std::size_t n) {
    return keep_chars(text, n, [](char c) { return ascii_alnum(c) || c == '-' || c == '.'; });
}

Json valorant_presence_data(const Json& decoded, std::string_view key) {
    // The top level wins over the two nested objects. A missing object or a null value is passed
    // over, so a later place can still supply the key.
    for (const Json* place : {&decoded, json_find(decoded, "matchPresenceData"), json_find(decoded, "partyPresenceData")}) {
        if (place == nullptr) continue;
        const Json* value = json_find(*place, key);
        if (value != nullptr && !value->is_null()) return *value;
    }
    return nullptr;
}

bool valorant_id_valid(const Json& value) {
    if (!value.is_string()) return false;
    const std::string& id = value.get_ref<const std::string&>();
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-')) return false;
    return true;
}

std::optional<ValorantPresence> valorant_presence_from_private(const Json& decoded) {
    Json state = valorant_presence_data(decoded, "sessionLoopState");
    if (!state.is_string()) return std::nullopt;
    ValorantPresence p;
    p.state = state.get<std::string>();

    std::string map_path = text_of(valorant_presence_data(decoded, "matchMap"));
    // Keeps only the text after the last "/", so a path ending in "/Bonsai" becomes "Bonsai" and
    // then "Split"; a path without "/" is used whole.
    std::size_t slash = map_path.rfind('/');
    std::string internal = slash == std::string::npos ? map_path : map_path.substr(slash + 1);
    // The cut comes after the display lookup, so unknown internal names are filtered too.
    p.map = valorant_keep_alnum_space(map_display_name(internal), 24);

    // A custom game is recognised by its provisioning flow, not by its queue id.
    if (text_of(valorant_presence_data(decoded, "provisioningFlow")) == "CustomGame") {
        p.queue = "custom";
    } else {
        p.queue = valorant_keep_alnum_space(text_of(valorant_presence_data(decoded, "queueId")), 24);
    }
    p.client_version = valorant_keep_name_chars(text_of(valorant_presence_data(decoded, "partyClientVersion")), 64);

    if (const Json* player = json_find(decoded, "playerPresenceData")) {
        // The tier is read only from playerPresenceData, never from the top level. A missing or
        // unreadable tier gives 0, which shows no rank.
        if (const Json* tier = json_find(*player, "competitiveTier")) p.competitive_tier = game_values::unsigned_whole(tier).value_or(0);
    }
    p.ally_score = score_of(valorant_presence_data(decoded, "partyOwnerMatchScoreAllyTeam"));
    p.enemy_score = score_of(valorant_presence_data(decoded, "partyOwnerMatchScoreEnemyTeam"));
    // Searching counts only in the menus; in agent select or in a match it stays false.
    p.searching = p.state == "MENUS" && text_of(valorant_presence_data(decoded, "partyState")) == "MATCHMAKING";
    return p;
}

std::optional<ValorantPresence> valorant_find_presence(const Json& reply, const std::string& puuid) {
    const Json* list = json_find(reply, "presences");
    if (list == nullptr || !list->is_array()) return std::nullopt;
    for (const Json& entry : *list) {
        const Json* id = json_find(entry, "puuid");
        const Json* product = json_find(entry, "product");
        if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>() != puuid) continue;
        if (product == nullptr || !product->is_string() || product->get_ref<const std::string&>() != "valorant")
            continue;
        const Json* encoded = json_find(entry, "private");
        // Only the first matching entry is used. If its "private" is missing or fails to decode or
        // parse, nothing is returned and later entries are not tried.
        if (encoded == nullptr || !encoded->is_string()) return std::nullopt;
        std::optional<std::string> bytes = base64_decode(encoded->get_ref<const std::string&>());
        if (!bytes) return std::nullopt;
        std::optional<Json> decoded = json_parse(*bytes);
        if (!decoded) return std::nullopt;
        return valorant_presence_from_private(*decoded);
    }
    return std::nullopt;
}

std::optional<ValorantPresence> valorant_read_presence(const HttpAgent& agent, std::string& puuid) {
    // The puuid is asked for only while it is empty and is kept only when it passes
    // valorant_id_valid, since it is compared with entries and goes into paths. The worker clears
    // it to make this ask again.
    if (puuid.empty()) {
        std::optional<Json> session = riot_local_get(agent, "/chat/v1/session");
        if (!session) return std::nullopt;
        const Json* id = json_find(*session, "puuid");
        if (id == nullptr || !valorant_id_valid(*id)) return std::nullopt;
        puuid = id->get<std::string>();
    }
    std::optional<Json> reply = riot_local_get(agent, "/chat/v4/presences");
    if (!reply) return std::nullopt;
    return valorant_find_presence(*reply, puuid);
}

}  // namespace quorrel
