// VALORANT presences as the worker polls them: the first piece (up to the first NUL byte) is the
// user's puuid, each further piece a "/chat/v4/presences" reply, read for the user's own entry
// (its Base64 "private" decoded and read as JSON), or, when that finds none, read as an already
// decoded "private" object so that the fuzzer reaches the presence fields directly. Successive
// presences make events, the session record and the statistics lines. Every value read must keep
// the limits the overlay relies on.
#include "plugins/valorant/valorant_match.h"
#include "plugins/valorant/valorant_presence.h"
#include "sound_events.h"

using namespace quorrel;

namespace {

bool only_chars(const std::string& text, std::string_view extra) {
    for (char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

void require_in_limits(const ValorantPresence& presence) {
    fuzz::require(utf8_is_valid(presence.state), "the state is valid UTF-8");
    fuzz::require(presence.map.size() <= 24 && only_chars(presence.map, " "), "the map keeps its characters");
    fuzz::require(utf8_is_valid(presence.queue) && utf8_length(presence.queue) <= 24, "the queue keeps its limit");
    fuzz::require(presence.client_version.size() <= 64 && only_chars(presence.client_version, "-."),
                  "the client version keeps its characters");
    fuzz::require(presence.ally_score <= 99 && presence.enemy_score <= 99, "scores stay between 0 and 99");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data, size));
    if (pieces.size() < 2) return 0;
    const std::string puuid(pieces[0]);
    const PluginContext context = fuzz::fuzz_context("valorant");
    std::optional<ValorantPresence> previous;
    ValorantSessionTotals totals;
    for (size_t i = 1; i < pieces.size(); ++i) {
        auto reply = json_parse(pieces[i]);
        if (!reply) continue;
        std::optional<ValorantPresence> presence = valorant_find_presence(*reply, puuid);
        if (!presence) presence = valorant_presence_from_private(*reply);
        if (!presence) {
            previous.reset();
            continue;
        }
        require_in_limits(*presence);
        if (previous) {
            std::vector<Json> events = valorant_events(*previous, *presence);
            fuzz::require_sound_events(events);
            emit_plugin_events(context, std::move(events));
            valorant_count_result(*previous, *presence, totals);
        }
        Json stats = valorant_status_lines(*presence);
        for (auto& [key, value] : valorant_session_stats(totals)) stats[key] = std::move(value);
        fuzz::require_sound_stats(stats);
        bus_set_plugin_stats(context.bus, context.id, std::move(stats));
        previous = std::move(presence);
    }
    fuzz::write_out(context.bus);
    return 0;
}
