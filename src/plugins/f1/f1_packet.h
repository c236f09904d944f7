#pragma once
// Reading one datagram of the EA F1 games' UDP telemetry (packet formats 2023 to 2026). Only the few
// fields that make the player's race statistics and events are read, at fixed little-endian offsets;
// everything else in a packet is ignored. A datagram that is short, of another format or another
// packet kind, or whose player entry is not wholly present yields nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/json.h"

namespace quorrel {

// What the worker keeps between datagrams; all zero at the start and after "SSTA".
struct F1RaceState {
    uint32_t best_lap_ms = 0;   // the player's best completed lap; 0 = none
    uint8_t lap = 0;            // current lap at the last Lap Data packet; 0 = none seen
    uint8_t position = 0;       // race position at the last Lap Data packet; 0 = none seen
    bool result_shown = false;  // the race result was announced (race winner event or classification)

    bool operator==(const F1RaceState&) const = default;
};

struct F1Parse {
    std::vector<Json> events;   // event objects, in publishing order
    std::optional<Json> stats;  // only from Lap Data
    F1RaceState state;
};

inline constexpr std::size_t kF1HeaderSize = 29;

// Turns one datagram into events, statistics and the new race state. Never fails.
F1Parse f1_parse_packet(const F1RaceState& state, std::span<const uint8_t> datagram);

// "M:SS.mmm": 83456 gives "1:23.456", 65004 gives "1:05.004".
std::string f1_lap_time_text(uint32_t milliseconds);

}  // namespace quorrel
