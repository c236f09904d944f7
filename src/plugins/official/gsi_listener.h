#pragma once
// The HTTP side of a game-state receiver: a listener on 127.0.0.1 that answers at once (405 for
// anything but POST, the server's 500 for a body above 1 MiB, else 200 before anything is parsed)
// and hands each accepted body to the receiver thread through a channel, so the game never waits
// for the mapping and posts are mapped one at a time in arrival order.
#include <cstdint>
#include <memory>
#include <string>

#include "util/channel.h"
#include "util/result.h"

namespace quorrel {

class GsiListener {
public:
    virtual ~GsiListener() = default;  // stops listening; the port is free afterwards
};

struct GsiListening {
    std::unique_ptr<GsiListener> listener;
    Receiver<std::string> bodies;
};

// Fails with the server's text when the port cannot be bound.
Result<GsiListening> gsi_listen(uint16_t port, const std::string& plugin_id);

}  // namespace quorrel
