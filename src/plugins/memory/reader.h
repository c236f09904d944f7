#pragma once
// One "memory-read" thread per game being read: every pollMs it follows each value's pointer path in
// the game's memory, decodes the bytes by the value's type, sets the game's statistics under
// "memory:{exe}" and publishes an event when a value shown as an event changes (or grows). It only
// reads; it never writes to the game.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "plugins/memory/module.h"
#include "plugins/memory/signature.h"
#include "plugins/plugin.h"
#include "plugins/workers.h"
#include "util/json.h"

namespace quorrel {

// Reads exactly `into.size()` bytes at `address`; false when any of them cannot be read.
using MemoryRead = std::function<bool(uint64_t address, std::span<uint8_t> into)>;

// The value read at the last poll, by value name (null included); empty when a reader starts, so a
// reader never publishes on its first poll.
using PreviousValues = std::map<std::string, Json>;

struct MemoryReader {
    Signature signature;
    PluginContext context;
    OpenedModule module;
    std::string stats_source;  // "memory:{exe}"
    PreviousValues previous;
};

// One JSON value per signature value, in order: null where the path or the read fails.
std::vector<Json> memory_read_values(const std::vector<SignatureValue>& values, uint64_t base, const MemoryRead& read);

// A value's bytes as JSON: integers, finite numbers (null otherwise), true/false, or the text before
// the first zero byte with bad UTF-8 replaced.
Json memory_decode_value(ValueType type, std::span<const uint8_t> bytes);

struct MemoryUpdate {
    Json stats = Json::object();  // label -> value, in value order; a shared label keeps its first place
    std::vector<Json> events;     // {"type", "source", "title", "data": {"name", "value", "previous"}}
};

// Compares the new values with the previous ones (and stores them there): the statistics object and
// the events to publish, at most one per value. No event on a first poll or to or from null.
MemoryUpdate memory_publish_values(PreviousValues& previous, const std::vector<SignatureValue>& values,
                                   const std::vector<Json>& read, const std::string& event_source);

// The thread body: polls until a stop message arrives or the channel is closed.
void memory_read_thread_main(MemoryReader reader, ControlReceiver control);

}  // namespace quorrel
