#pragma once
// The HTTP side of a game-state receiver: the program's HTTP server on 127.0.0.1, set to answer
// every request at once and hand each accepted payload to the receiver thread through a short
// channel, so the game never waits for the mapping and posts are mapped one at a time in arrival
// order.
//
// The handler parses each body (depth-limited) and checks its token itself: a body that is not
// JSON or lacks the right token is answered like any other post and dropped without a trace, so
// nothing a stranger sends is ever queued. At most kGsiQueuedPosts accepted payloads wait for the
// receiver thread; a post beyond that is answered 503 (the game sends its state again shortly).
//
// Answers, all with an empty body: 405 for anything but POST, as soon as its header is read; the
// server's 500 for a body above 1 MiB (at the header when Content-Length says so, before any of
// the body is read); 503 while the queue is full; else 200. A refused client's body is read and
// discarded for a short while, so that it gets to see the answer. A request (with the keep-alive
// wait before it) has 15 s in all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_server.h"
#include "util/channel.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

inline constexpr std::size_t kGsiQueuedPosts = 4;

struct GsiListening {
    std::unique_ptr<HttpServer> server;  // dropping it stops listening; the port is free afterwards
    Receiver<Json> payloads;             // accepted payloads, token checked, in arrival order
};

// Listens on 127.0.0.1:port (0 picks a free port); the accept thread is "{plugin_id}-http". Only
// payloads whose "auth" -> "token" equals `token` are passed on. Fails with the server's text
// ("port {port}: {reason}") when the port cannot be bound.
Result<GsiListening> gsi_listen(uint16_t port, const std::string& plugin_id, const std::string& token);

// What the handler does with one POST body: parses it, checks its token and queues the payload.
// Returns the status to answer: 503 when the queue is full, else 200 (queued, or dropped as not
// JSON, not from the game, or while the receiver is gone).
unsigned gsi_take_post(std::string_view body, const std::string& token, const Sender<Json>& payloads);

}  // namespace quorrel
