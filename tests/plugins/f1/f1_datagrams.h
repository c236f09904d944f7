#pragma once
// EA F1 telemetry datagrams laid out byte for byte as the game sends them (little-endian, fixed
// offsets), for the tests of this folder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorrel::f1_test {

using Bytes = std::vector<uint8_t>;

inline void put_u16(Bytes& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put_u32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A datagram of `size` bytes with its header: packet format, packet id and player car index.
inline Bytes header(uint16_t format, uint8_t packet_id, uint8_t player, std::size_t size) {
    Bytes b(size, 0);
    if (size >= 29) {
        put_u16(b, 0, format);
        b[6] = packet_id;
        b[27] = player;
        b[28] = 255;
    }
    return b;
}

inline std::size_t lap_entry_size(uint16_t format) { return format == 2023 ? 50 : 57; }

struct Lap {
    uint32_t last_ms = 0;
    uint8_t position = 0;
    uint8_t lap = 0;
    uint8_t pit_stops = 0;
};

// Lap Data for `cars` cars (22 unless given), the player's entry filled in.
inline Bytes lap_data(uint16_t format, uint8_t player, Lap lap, std::size_t cars = 22) {
    const std::size_t size = lap_entry_size(format);
    Bytes b = header(format, 2, player, 29 + size * cars + 2);
    const std::size_t entry = 29 + size * player;
    const std::size_t shift = format == 2023 ? 0 : 2;
    if (entry + size > b.size()) b.resize(entry + size, 0);
    put_u32(b, entry, lap.last_ms);
    b[entry + 30 + shift] = lap.position;
    b[entry + 31 + shift] = lap.lap;
    b[entry + 33 + shift] = lap.pit_stops;
    return b;
}

// An Event packet of 45 bytes (the size the games send), or of `size` bytes.
inline Bytes event(const std::string& code, uint8_t player, uint8_t vehicle, std::size_t size = 45,
                   uint16_t format = 2023) {
    Bytes b = header(format, 3, player, size);
    for (std::size_t i = 0; i < 4 && 29 + i < size; ++i) b[29 + i] = static_cast<uint8_t>(code[i]);
    if (size > 33) b[33] = vehicle;
    return b;
}

inline Bytes fastest_lap(uint8_t player, uint8_t vehicle, float seconds) {
    Bytes b = event("FTLP", player, vehicle);
    uint32_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    put_u32(b, 34, bits);
    return b;
}

// Final Classification with the player's position and points (1020 bytes, as F1 23 sends it).
inline Bytes classification(uint8_t player, uint8_t cars, uint8_t position, uint8_t points, std::size_t size = 1020) {
    Bytes b = header(2023, 8, player, size);
    if (b.size() > 29) b[29] = cars;
    const std::size_t entry = 30 + 45 * player;
    if (entry + 3 < b.size()) {
        b[entry] = position;
        b[entry + 3] = points;
    }
    return b;
}

inline std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace quorrel::f1_test
