/*
 * Decodes one F1 telemetry datagram. The header gives the format year, the packet id and the
 * player index. The matching parser reads the player's fields at fixed offsets into an F1Parse
 * that starts as a copy of the incoming race state. The caller feeds each returned state into the
 * next call, so lap changes, position gains and the one-time race result are found by comparing
 * with the previous packets.
 */
#include "plugins/f1/f1_packet.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bus/bus.h"
#include "util/json_values.h"

namespace quorrel {

namespace {

constexpr uint8_t kLapData = 2;
constexpr uint8_t kEvent = 3;
constexpr uint8_t kFinalClassification = 8;
constexpr std::size_t kClassificationEntry = 45;

uint16_t read_u16(std::span<const uint8_t> d, std::size_t at) {
    // Little-endian: the bytes E7 07 read as 0x07E7, which is 2023.
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

uint32_t read_u32(std::span<const uint8_t> d, std::size_t at) {
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

float read_f32(std::span<const uint8_t> d, std::size_t at) {
    uint32_t bits = read_u32(d, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string n(unsigned value) { return std::to_string(value); }

// Seconds as the nearest whole millisecond (half up), limited to what 32 bits hold.
uint32_t seconds_to_ms(float seconds) {
    // For example, 0.0625 s is 62.5 ms and rounds up to 63.
    double ms = std::floor(static_cast<double>(seconds) * 1000.0 + 0.5);
    if (!(ms > 0.0)) return 0;  // also NaN
    if (ms >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(ms);
}

void parse_event(F1Parse& out, std::span<const uint8_t> d, uint8_t player) {
    // The four-byte event code sits at offsets 29 to 32, right after the header, so 33 bytes is
    // the minimum.
    if (d.size() < 33) return;
    for (std::size_t i = 29; i < 33; ++i)
        if (d[i] > 127) return;  // not a plain ASCII code
    std::string code(reinterpret_cast<const char*>(d.data()) + 29, 4);
    // A 33-byte datagram carries no vehicle index and never names the player.
    const bool for_player = d.size() > 33 && d[33] == player;
    // SSTA also resets the race state, so a new session starts with no lap, position, best lap or
    // shown result.
    if (code == "SSTA") {
        out.events.push_back(event_object("match.start", "Session start"));
        out.state = F1RaceState{};
    } else if (code == "FTLP") {
        if (!for_player) return;
        // The lap time at offset 34 is read only when its four bytes are present; otherwise 0 s
        // gives "0:00.000".
        float seconds = d.size() >= 38 ? read_f32(d, 34) : 0.0f;
        out.events.push_back(event_object("highlight", "Fastest lap", f1_lap_time_text(seconds_to_ms(seconds))));
    } else if (code == "RTMT") {
        if (for_player) out.events.push_back(event_object("loss", "Retired"));
    } else if (code == "CHQF") {
        out.events.push_back(event_object("match.end", "Chequered flag"));
    } else if (code == "RCWN") {
        // Only the first race result is announced; a later final classification then adds nothing.
        if (!for_player || out.state.result_shown) return;
        out.events.push_back(event_object("win", "Race win"));
        out.state.result_shown = true;
    }
}

std::string lap_or_dash(uint32_t ms) { return ms == 0 ? "-" : f1_lap_time_text(ms); }

void parse_lap_data(F1Parse& out, std::span<const uint8_t> d, uint16_t format, uint8_t player) {
    // Entries are 50 bytes in format 2023 and 57 bytes in later formats. In the later formats, the
    // position, lap and pit fields sit 2 bytes further on (shift).
    const std::size_t entry_size = format == 2023 ? 50 : 57;
    const unsigned max_cars = format == 2026 ? 24 : 22;
    if (player >= max_cars) return;
    // Example: format 2024 and player 3 give entry 29 + 57 * 3 = 200, so the datagram needs at
    // least 257 bytes.
    const std::size_t entry = kF1HeaderSize + entry_size * player;
    if (d.size() < entry + entry_size) return;
    const std::size_t shift = format == 2023 ? 0 : 2;
    const uint32_t last_lap = read_u32(d, entry);
    const uint8_t position = d[entry + 30 + shift];
    const uint8_t lap = d[entry + 31 + shift];
    const uint8_t pit_stops = d[entry + 33 + shift];

    F1RaceState& state = out.state;
    // A rise over a lap already seen closes the old lap; the first packet (state.lap 0) only
    // records the lap. A zero last-lap time skips the lap-end event and the best-lap check, but
    // the new lap still starts.
    if (state.lap != 0 && lap > state.lap) {
        if (last_lap != 0) {
            if (state.best_lap_ms == 0 || last_lap < state.best_lap_ms) {
                // The first completed lap sets the best lap without calling it a personal best.
                if (state.best_lap_ms != 0)
                    out.events.push_back(event_object("highlight", "Personal best lap", f1_lap_time_text(last_lap)));
                state.best_lap_ms = last_lap;
            }
            out.events.push_back(event_object("round.end", "Lap " + n(state.lap), f1_lap_time_text(last_lap)));
        }
        out.events.push_back(event_object("round.start", "Lap " + n(lap)));
    }
    // Position 0 means unknown on either side. A smaller number is a better place, so P5 after P7
    // is a gain.
    if (state.position != 0 && position != 0 && position < state.position)
        out.events.push_back(event_object("objective", "P" + n(position), "Gained a position"));

    Json stats = Json::object();
    stats["Position"] = position == 0 ? std::string("-") : "P" + n(position);
    stats["Lap"] = json_number_from_f64(lap);
    stats["Last lap"] = lap_or_dash(last_lap);
    stats["Best lap"] = lap_or_dash(state.best_lap_ms);
    stats["Pit stops"] = json_number_from_f64(pit_stops);
    out.stats = std::move(stats);
    state.lap = lap;
    state.position = position;
}

void parse_final_classification(F1Parse& out, std::span<const uint8_t> d, uint8_t player) {
    if (d.size() <= kF1HeaderSize) return;
    const uint8_t cars = d[29];
    // Entries follow the car count at offset 30, 45 bytes each. The check needs 45 * player + 36
    // bytes, which covers the points byte at 30 + 45 * player + 3.
    if (player >= cars || d.size() < kClassificationEntry * player + 36) return;
    if (out.state.result_shown) return;
    const std::size_t entry = 30 + kClassificationEntry * player;
    const uint8_t position = d[entry];
    const uint8_t points = d[entry + 3];
    out.events.push_back(event_object("match.end", "Finished P" + n(position), n(points) + " pts"));
    if (position == 1)
        out.events.push_back(event_object("win", "Race win"));
    else
        out.events.push_back(event_object("loss", "Finished P" + n(position)));
    out.state.result_shown = true;
}

}  // namespace

F1Parse f1_parse_packet(const F1RaceState& state, std::span<const uint8_t> datagram) {
    F1Parse out;
    out.state = state;
    if (datagram.size() < kF1HeaderSize) return out;
    const uint16_t format = read_u16(datagram, 0);
    // Any other format returns the state unchanged, with no events.
    if (format < 2023 || format > 2026) return out;
    const uint8_t packet_id = datagram[6];
    const uint8_t player = datagram[27];
    switch (packet_id) {
        case kEvent: parse_event(out, datagram, player); break;
        case kLapData: parse_lap_data(out, datagram, format, player); break;
        case kFinalClassification: parse_final_classification(out, datagram, player); break;
        default: break;
    }
    return out;
}

std::string f1_lap_time_text(uint32_t milliseconds) {
    // Minutes are not capped: 4294967295 ms gives "71582:47.295".
    const uint32_t minutes = milliseconds / 60000;
    const uint32_t rest = milliseconds % 60000;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%03u", minutes, rest / 1000, rest % 1000);
    return text;
}

}  // namespace quorrel
