#include "plugins/f1/f1_plugin.h"

#include <array>
#include <memory>
#include <optional>

#include "platform/udp_socket.h"
#include "plugins/f1/f1_packet.h"
#include "plugins/official/gsi.h"
#include "plugins/workers.h"

namespace quorrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kF1BufferSize = 2048;

void f1_thread_main(const PluginContext& context, UdpReceiver& socket, const F1Options& options,
                    const std::atomic<bool>& stop) {
    // One buffer for every datagram; the parse reads it in place.
    std::array<uint8_t, kF1BufferSize> buffer{};
    F1RaceState state;
    std::optional<Clock::time_point> last_stats;
    while (!stop.load()) {
        if (last_stats && Clock::now() - *last_stats > options.silence) {
            // The race is over or paused: stale numbers must not stay on the overlay.
            bus_set_plugin_stats(context.bus, context.id, std::nullopt);
            bus_set_status(context.bus, context.id, true, "waiting for telemetry");
            last_stats.reset();
        }
        UdpReceive received = socket.receive(buffer);
        if (received.kind == UdpReceiveKind::Failed) {
            // An error that repeats at once must not turn the loop into a busy one.
            sleep_unless_stopped(stop, std::chrono::milliseconds(100));
            continue;
        }
        // Time-outs, and datagrams too large for the buffer (no packet read here is that large).
        if (received.kind != UdpReceiveKind::Datagram) continue;

        F1Parse parsed = f1_parse_packet(state, std::span<const uint8_t>(buffer.data(), received.size));
        state = parsed.state;
        emit_plugin_events(context, std::move(parsed.events));
        if (parsed.stats) {
            bus_set_plugin_stats(context.bus, context.id, std::move(parsed.stats));
            if (!last_stats) bus_set_status(context.bus, context.id, true, "receiving telemetry");
            last_stats = Clock::now();
        }
    }
}

}  // namespace

Result<StopHandle> f1_start(PluginContext context, F1Options options) {
    const uint16_t port = gsi_port_from_settings(context.settings, kF1DefaultPort);
    auto bound = UdpReceiver::bind_loopback(port);
    if (!bound) return make_error(bound.error());
    std::shared_ptr<UdpReceiver> socket = std::move(bound).value();
    if (auto timed = socket->set_receive_timeout(options.receive_wait); !timed) return make_error(timed.error());
    bus_set_status(context.bus, context.id, true,
                   "listening on UDP " + std::to_string(port) + "; turn on UDP telemetry in the game");

    return start_one_worker("f1", [context = plugin_context_clone(context), socket, options](StopFlag stop) {
        f1_thread_main(context, *socket, options, *stop);
    });
}

Json F1Plugin::default_settings() const { return Json{{"enabled", false}, {"port", kF1DefaultPort}}; }

Result<StopHandle> F1Plugin::start(PluginContext context) const { return f1_start(std::move(context)); }

}  // namespace quorrel
