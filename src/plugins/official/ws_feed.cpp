/*
 * Runs one worker thread per feed that connects, reads and reconnects until stopped. Each JSON
 * text message goes through reader.on_message, and apply_feed_update publishes its events at once
 * while statistics pass through one StatsThrottle kept across reconnections.
 */
#include "plugins/official/ws_feed.h"

#include <memory>

#include "plugins/official/local_ws.h"
#include "plugins/workers.h"

namespace quorrel {

void apply_feed_update(const PluginContext& context, StatsThrottle& throttle, FeedUpdate update) {
    // Events go out before the statistics change, so the end events of a play precede its Clear.
    emit_plugin_events(context, std::move(update.events));
    switch (update.change) {
        case StatsChange::Set: throttle.offer(std::move(update.stats)); break;
        case StatsChange::Clear:
            throttle.drop();
            // Clear bypasses the throttle, and the drop keeps an older waiting object from putting
            // statistics back later.
            bus_set_plugin_stats(context.bus, context.id, std::nullopt);
            break;
        case StatsChange::Leave: break;
    }
}

namespace {

void ws_feed_thread_main(const PluginContext& context, const WsFeedReader& reader, const WsFeedOptions& options,
                         const std::atomic<bool>& stop) {
    StatsThrottle throttle(options.stats_interval);
    while (!stop.load()) {
        // Stays "not running" when the attempt fails; the connect error's own text is not shown.
        std::string reason = "not running";
        auto connected = ws_connect_local(reader.url, &stop);
        if (connected) {
            LocalWebSocket& socket = **connected;
            bus_set_status(context.bus, context.id, true, reader.connected_status);
            while (!stop.load()) {
                WsRead read = ws_read_text(socket, &stop);
                if (read.kind == WsReadKind::Ended) break;
                if (read.kind == WsReadKind::Text) {
                    // A message that is not JSON changes nothing.
                    if (auto message = json_parse(read.text))
                        apply_feed_update(context, throttle, reader.on_message(*message));
                }
                // Flushed after every read, Idle ones included, so waiting statistics still reach
                // the bus when messages stop.
                throttle.flush(context.bus, context.id);
            }
            ws_close_local(socket);
            reason = "connection closed";
        }
        if (stop.load()) break;
        bus_set_status(context.bus, context.id, true, reader.waiting_status + " (" + reason + ")");
        if (sleep_unless_stopped(stop, options.retry)) break;
    }
    // Statistics still waiting are dropped with the throttle.
}

}  // namespace

Result<StopHandle> ws_feed_start(PluginContext context, WsFeedReader reader, WsFeedOptions options) {
    bus_set_status(context.bus, context.id, true, reader.waiting_status);
    // Copied before the lambda moves the context, because the order in which the two arguments are
    // evaluated is unspecified.
    const std::string name = context.id;
    return start_one_worker(name, [context = std::move(context), reader = std::move(reader), options](StopFlag stop) {
        ws_feed_thread_main(context, reader, options, *stop);
    });
}

}  // namespace quorrel
