// League of Legends Live Client Data replies ("allgamedata"), one after another as the worker polls
// them: the local player's names, the new entries of the event list (with the largest EventID
// carried from reply to reply, so restarts of the list and repeated ids are met) and the statistics
// line. What comes out must be sound and is published on a real bus.
#include "plugins/lol/lol_mapping.h"
#include "sound_events.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PluginContext context = fuzz::fuzz_context("lol");
    int64_t last_event_id = -1;
    for (std::string_view body : fuzz::split_pieces(fuzz::input_text(data, size))) {
        auto document = json_parse(body);
        if (!document) continue;
        const LolNameSet names = lol_active_player_name(*document);
        for (const std::string& name : names) {
            fuzz::require(!name.empty() && utf8_is_valid(name), "player names are valid UTF-8 and not empty");
        }
        const Json* events = document->is_object() ? json_find(*document, "events") : nullptr;
        const Json* list = events != nullptr && events->is_object() ? json_find(*events, "Events") : nullptr;
        LolNewEvents fresh = lol_new_events(list != nullptr ? *list : Json(), names, last_event_id);
        fuzz::require(fresh.last_event_id >= -1, "the last EventID is -1 or an id seen");
        last_event_id = fresh.last_event_id;
        fuzz::require_sound_events(fresh.events);
        emit_plugin_events(context, std::move(fresh.events));
        Json stats = lol_stats(*document);
        fuzz::require_sound_stats(stats);
        bus_set_plugin_stats(context.bus, context.id, std::move(stats));
    }
    fuzz::write_out(context.bus);
    return 0;
}
