// Rocket League's Stats API as the raw TCP stream brings it: the input's first byte chooses the
// size of each read; when the rest holds a NUL byte, what comes before it is the "playerName"
// setting. The objects cut from the stream go one after another through the mapping, which keeps
// its memory of the match; the events must be sound and are published on a real bus with the
// statistics the mapping remembers.
#include "plugins/official/json_stream.h"
#include "plugins/rocketleague/rl_reader.h"
#include "sound_events.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t read_size = 1 + data[0] % 64;
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data + 1, size - 1), 2);
    Json settings = Json::object();
    if (pieces.size() == 2) settings["playerName"] = utf8_sanitize(pieces[0]);
    std::string_view stream = pieces.back();

    RlReaderState state(fuzz::fuzz_context("rocketleague", settings), RlOptions{});
    fuzz::require(utf8_length(state.memory.player_name) <= 80, "the player name keeps its limit");
    std::string buffer;
    while (!stream.empty()) {
        const std::string_view received = stream.substr(0, read_size);
        stream.remove_prefix(received.size());
        for (const Json& message : split_json_objects(buffer, received)) {
            RlMapped mapped = rl_map_message(state.memory, message);
            fuzz::require(mapped.handled || mapped.events.empty(), "an unhandled message has no events");
            fuzz::require_sound_events(mapped.events);
            emit_plugin_events(state.context, std::move(mapped.events));
            if (state.memory.last_stats) {
                fuzz::require_sound_stats(*state.memory.last_stats);
                bus_set_plugin_stats(state.context.bus, state.context.id, *state.memory.last_stats);
            }
        }
    }
    fuzz::write_out(state.context.bus);
    return 0;
}
