/*
 * Runs the Rocket League worker thread. rl_thread_main switches between a local WebSocket and a
 * raw TCP stream on the configured port. Both readers feed parsed messages through
 * rl_apply_message into one RlReaderState. The memory and throttle in that state survive
 * reconnections and transport switches; only TCP's pending bytes belong to a connection.
 * Statistics reach the bus through the throttle, which is flushed after every message and on idle
 * reads.
 */
#include "plugins/rocketleague/rl_reader.h"

#include "net/tcp_reader.h"
#include "plugins/official/json_stream.h"
#include "plugins/official/local_ws.h"
#include "plugins/workers.h"
#include "text/utf8.h"

namespace quorrel {

RlReaderState::RlReaderState(PluginContext context_, RlOptions options_)
    : context(std::move(context_)), options(options_), throttle(options_.stats_interval) {
    // The setting is cut to 80 characters, the same length the mapping cuts player names to before
    // comparing them.
    if (auto name = json_get_string(context.settings, "playerName")) memory.player_name = utf8_cut(*name, 80);
}

namespace {

void set_receiving(const RlReaderState& state) {
    bus_set_status(state.context.bus, state.context.id, true, "receiving from the game");
}

// Idle reads call this as well, so the throttle gets a chance to publish even while no messages
// arrive.
void push_stats(RlReaderState& state) { state.throttle.flush(state.context.bus, state.context.id); }

}  // namespace

void rl_apply_message(RlReaderState& state, const Json& message) {
    RlMapped mapped = rl_map_message(state.memory, message);
    // An unhandled message produces no events and offers no statistics.
    if (!mapped.handled) return;
    emit_plugin_events(state.context, std::move(mapped.events));
    // Once the local player was seen, every message offers the statistics again, so they are
    // refreshed at most every interval while the game sends.
    if (state.memory.last_stats) state.throttle.offer(*state.memory.last_stats);
    push_stats(state);
}

bool rl_read_ws(RlReaderState& state, const std::atomic<bool>& stop) {
    auto connected = ws_connect_local("ws://127.0.0.1:" + std::to_string(state.options.port) + "/", &stop);
    // False only when the connection fails, which tells rl_thread_main to switch transport.
    if (!connected) return false;
    LocalWebSocket& socket = **connected;
    set_receiving(state);
    while (!stop.load()) {
        WsRead read = ws_read_text(socket, &stop);
        if (read.kind == WsReadKind::Ended) break;
        if (read.kind == WsReadKind::Idle) {
            push_stats(state);
            continue;
        }
        // Frames that are not valid JSON are dropped.
        if (auto message = json_parse(read.text)) rl_apply_message(state, *message);
    }
    ws_close_local(socket);
    return true;
}

bool rl_read_tcp(RlReaderState& state, const std::atomic<bool>& stop) {
    // Connecting gives up after two seconds.
    auto connected = TcpReader::connect("127.0.0.1", state.options.port, std::chrono::seconds(2), kRlReadSize, &stop);
    if (!connected) return false;
    TcpReader& reader = **connected;
    set_receiving(state);
    // Bytes of an object not yet complete; this connection's own.
    std::string pending;
    while (!stop.load()) {
        TcpRead read = reader.read_some(state.options.read_wait, &stop);
        if (read.kind == TcpReadKind::Ended) break;
        if (read.kind == TcpReadKind::Idle) {
            push_stats(state);
            continue;
        }
        // Objects are applied in stream order as they complete; bytes of an object left incomplete
        // stay in pending for the next read.
        for (const Json& message : split_json_objects(pending, read.bytes)) rl_apply_message(state, message);
    }
    // A connection that was made reports true even after the game ends it, so the transport is
    // kept.
    return true;
}

void rl_thread_main(PluginContext context, RlOptions options, const std::atomic<bool>& stop) {
    RlReaderState state(std::move(context), options);
    RlTransport next = RlTransport::WebSocket;
    while (!stop.load()) {
        // Traced: a WebSocket failure switches to TCP and retries at once, a TCP failure switches
        // back and waits "retry", and an ended connection keeps its transport and waits.
        const bool connected = next == RlTransport::WebSocket ? rl_read_ws(state, stop) : rl_read_tcp(state, stop);
        bus_set_status(state.context.bus, state.context.id, true, "waiting for the game (not running)");
        if (!connected) next = next == RlTransport::WebSocket ? RlTransport::Tcp : RlTransport::WebSocket;
        // A game that offers only the raw stream refuses the WebSocket: try the stream at once.
        if (!connected && next == RlTransport::Tcp) continue;
        // A stop during the wait leaves the loop at once.
        if (sleep_unless_stopped(stop, state.options.retry)) break;
    }
}

}  // namespace quorrel
