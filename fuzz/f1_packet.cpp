// EA F1 telemetry datagrams, one after another with the race state carried along as the worker
// does. A datagram may hold any byte, so the input is framed: each datagram is a two-byte
// little-endian length and that many bytes (the last one takes what is left). What a datagram yields
// must be sound and is published on a real bus.
#include <span>

#include "plugins/f1/f1_packet.h"
#include "sound_events.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PluginContext context = fuzz::fuzz_context("f1");
    F1RaceState state;
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 2) {
        const size_t length = std::min<size_t>(rest[0] | (size_t(rest[1]) << 8), rest.size() - 2);
        const std::span<const uint8_t> datagram = rest.subspan(2, length);
        rest = rest.subspan(2 + length);
        F1Parse parsed = f1_parse_packet(state, datagram);
        fuzz::require_sound_events(parsed.events);
        emit_plugin_events(context, std::move(parsed.events));
        if (parsed.stats) {
            fuzz::require_sound_stats(*parsed.stats);
            bus_set_plugin_stats(context.bus, context.id, std::move(parsed.stats));
        }
        if (datagram.size() < kF1HeaderSize) fuzz::require(parsed.state == state, "a short datagram changes nothing");
        state = parsed.state;
    }
    fuzz::write_out(context.bus);
    return 0;
}
