#include "plugins/memory/reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "text/utf8.h"

namespace quorrel {

namespace {

// Addresses up to here are never mapped; a pointer below it is not set yet.
constexpr uint64_t k_lowest_address = 0xFFFF;

uint64_t little_endian(std::span<const uint8_t> bytes) {
    uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

size_t width_of(const SignatureValue& value) {
    switch (value.type) {
        case ValueType::U8:
        case ValueType::Bool: return 1;
        case ValueType::String: return static_cast<size_t>(value.len.value_or(k_memory_default_len));
        case ValueType::F64: return 8;
        case ValueType::I32:
        case ValueType::U32:
        case ValueType::F32: return 4;
    }
    return 4;
}

Json read_one(const SignatureValue& value, uint64_t base, const MemoryRead& read) {
    uint64_t address = base + value.path.front();
    if (address < base) return nullptr;
    for (size_t i = 1; i < value.path.size(); ++i) {
        if (address <= k_lowest_address) return nullptr;
        uint8_t bytes[8] = {};
        if (!read(address, bytes)) return nullptr;
        const uint64_t pointer = little_endian(bytes);
        // Taken as signed: a pointer with the top bit set is no user-space address either.
        if (static_cast<int64_t>(pointer) <= static_cast<int64_t>(k_lowest_address)) return nullptr;
        address = pointer + value.path[i];
        if (address < pointer) return nullptr;
    }
    if (address <= k_lowest_address) return nullptr;
    std::vector<uint8_t> bytes(width_of(value), 0);
    if (!read(address, bytes)) return nullptr;
    return memory_decode_value(value.type, bytes);
}

Json finite_or_null(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

}  // namespace

Json memory_decode_value(ValueType type, std::span<const uint8_t> bytes) {
    switch (type) {
        case ValueType::I32: return static_cast<int32_t>(static_cast<uint32_t>(little_endian(bytes.first(4))));
        case ValueType::U32: return static_cast<uint32_t>(little_endian(bytes.first(4)));
        case ValueType::U8: return static_cast<unsigned>(bytes[0]);
        case ValueType::Bool: return bytes[0] != 0;
        case ValueType::F32: {
            const uint32_t raw = static_cast<uint32_t>(little_endian(bytes.first(4)));
            float f = 0;
            std::memcpy(&f, &raw, sizeof f);
            return finite_or_null(static_cast<double>(f));
        }
        case ValueType::F64: {
            const uint64_t raw = little_endian(bytes.first(8));
            double d = 0;
            std::memcpy(&d, &raw, sizeof d);
            return finite_or_null(d);
        }
        case ValueType::String: {
            const auto* chars = reinterpret_cast<const char*>(bytes.data());
            const size_t end = std::find(bytes.begin(), bytes.end(), uint8_t{0}) - bytes.begin();
            return utf8_sanitize(std::string_view(chars, end));
        }
    }
    return nullptr;
}

std::vector<Json> memory_read_values(const std::vector<SignatureValue>& values, uint64_t base, const MemoryRead& read) {
    std::vector<Json> out;
    out.reserve(values.size());
    for (const auto& value : values) out.push_back(read_one(value, base, read));
    return out;
}

MemoryUpdate memory_publish_values(PreviousValues& previous, const std::vector<SignatureValue>& values,
                                   const std::vector<Json>& read, const std::string& event_source) {
    MemoryUpdate update;
    for (size_t i = 0; i < values.size() && i < read.size(); ++i) {
        const SignatureValue& value = values[i];
        const Json& now = read[i];
        std::optional<Json> before;
        if (auto it = previous.find(value.name); it != previous.end()) before = std::move(it->second);
        previous[value.name] = now;
        if (value.stat) update.stats[*value.stat] = now;
        if (!value.event || !before || before->is_null() || now.is_null() || *before == now) continue;
        if (value.on_increase && !(before->is_number() && now.is_number() && now.get<double>() > before->get<double>()))
            continue;
        Json data = Json::object();
        data["name"] = value.name;
        data["value"] = now;
        data["previous"] = std::move(*before);
        Json event = Json::object();
        event["type"] = *value.event;
        event["source"] = event_source;
        event["title"] = value.title.value_or(value.name);
        event["data"] = std::move(data);
        update.events.push_back(std::move(event));
    }
    return update;
}

void memory_read_thread_main(MemoryReader reader, ControlReceiver control) {
    const ProcessMemory& process = reader.module.process;
    const MemoryRead read = [&process](uint64_t address, std::span<uint8_t> into) {
        return process.read(address, into);
    };
    const auto interval = std::chrono::milliseconds(reader.signature.poll_ms);
    for (;;) {
        std::vector<Json> values = memory_read_values(reader.signature.values, reader.module.base, read);
        // The id of a game that has ended can already belong to another program: what was just read
        // may be that program's memory, so none of it counts.
        if (process.has_ended()) std::fill(values.begin(), values.end(), Json(nullptr));
        MemoryUpdate update =
            memory_publish_values(reader.previous, reader.signature.values, values, reader.context.id);
        for (auto& event : update.events) bus_publish(reader.context.bus, std::move(event));
        bus_set_plugin_stats(reader.context.bus, reader.stats_source, std::move(update.stats));
        StopMessage message;
        if (control.recv_timeout(message, interval) != RecvStatus::Timeout) return;
    }
}

}  // namespace quorrel
