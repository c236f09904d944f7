#pragma once
// The "f1" plugin: the EA F1 games' UDP telemetry. The game sends its packets to 127.0.0.1 at the
// port the user sets in its telemetry options; a worker thread receives them, turns each into the
// player's race events and statistics (f1_packet.h) and keeps the status line.
#include <chrono>
#include <cstdint>

#include "plugins/catalogue_info.h"

namespace quorrel {

inline constexpr uint16_t kF1DefaultPort = 20777;

// Fixed by the product; tests shorten them.
struct F1Options {
    std::chrono::milliseconds receive_wait{500};  // one receive waits at most this long
    std::chrono::milliseconds silence{15'000};    // no statistics for longer: they are removed
};

// Binds 127.0.0.1 at the "port" setting (20777 unless it is a whole number from 1 to 65535), sets
// the listening status and starts the worker thread "f1".
Result<StopHandle> f1_start(PluginContext context, F1Options options = {});

class F1Plugin : public CataloguePlugin {
public:
    F1Plugin() : CataloguePlugin("f1") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
