// Starting a Valve game-state plugin and its receiver thread.
#include <chrono>
#include <optional>
#include <thread>

#include "plugins/official/gsi.h"
#include "plugins/official/gsi_listener.h"
#include "plugins/workers.h"

namespace quorrel {

namespace {

using Clock = std::chrono::steady_clock;

struct GsiReceiverState {
    PluginContext context;
    std::shared_ptr<GsiListening> listening;
    GsiNewState new_state;
    GsiApplyPayload apply_payload;
    GsiOptions options;
};

void gsi_receiver_thread(GsiReceiverState r, const std::atomic<bool>& stop) {
    Json state = r.new_state();
    std::optional<Json> previous;
    std::optional<Clock::time_point> last_post;
    const std::string& id = r.context.id;
    while (!stop.load()) {
        if (last_post && Clock::now() - *last_post > r.options.silence) {
            // The game is gone or paused: stale numbers must not stay on the overlay. The mapping's
            // state is kept so counting can resume on the same map.
            previous.reset();
            bus_set_plugin_stats(r.context.bus, id, std::nullopt);
            bus_set_status(r.context.bus, id, true, "waiting for the game");
            last_post.reset();
        }
        // Payloads arrive parsed and with their token checked (gsi_listener.h).
        Json payload;
        RecvStatus received = r.listening->payloads.recv_timeout(payload, r.options.wait_slice);
        if (received == RecvStatus::Closed) {
            std::this_thread::sleep_for(r.options.wait_slice);
            continue;
        }
        if (received != RecvStatus::Value) continue;

        GsiUpdate update;
        try {
            update = r.apply_payload(previous ? &*previous : nullptr, payload, state);
        } catch (const std::exception& error) {
            // A malformed post must not end the receiver; the next one is mapped normally.
            log_plugin_error(id, std::string("could not map a game-state post: ") + error.what());
            continue;
        }
        previous = std::move(payload);
        if (update.state) state = std::move(*update.state);

        emit_plugin_events(r.context, std::move(update.events));
        if (update.stats) bus_set_plugin_stats(r.context.bus, id, std::move(update.stats));
        if (!last_post) bus_set_status(r.context.bus, id, true, "receiving from the game");
        last_post = Clock::now();
    }
    // Dropping the listener frees the port.
}

}  // namespace

Result<StopHandle> gsi_start(PluginContext context, const GsiGame& game, GsiOptions options) {
    uint16_t port = gsi_port_from_settings(context.settings, game.default_port);

    std::string token;
    if (const Json* saved = json_find(context.settings, "token"); saved != nullptr && gsi_token_acceptable(*saved)) {
        token = saved->get<std::string>();
    } else {
        auto fresh = gsi_new_token();
        if (!fresh) return make_error(fresh.error());
        if (auto saved_ok = context.settings_handle.update(context.defaults, Json{{"token", *fresh}}); !saved_ok)
            return make_error(saved_ok.error());
        token = std::move(fresh).value();
        context.settings["token"] = token;
    }

    auto listening = gsi_listen(port, context.id, token);
    if (!listening) return make_error(listening.error());
    auto shared_listening = std::make_shared<GsiListening>(std::move(listening).value());

    auto install = std::make_shared<const GsiInstallArgs>(GsiInstallArgs{
        token, context.settings, game.steam_folder, game.cfg_subfolder, game.cfg_file_name, game.sections, port,
        options.steam_folders});
    auto written = gsi_write_cfg(*install, Json(nullptr));
    if (!written)
        bus_set_status(context.bus, context.id, true,
                       "could not install the config file (" + written.error() + "); set cfgDir and press install");
    else if (written->written)
        bus_set_status(context.bus, context.id, true, "config file installed; restart the game once so it reads it");
    else
        bus_set_status(context.bus, context.id, true, "waiting for the game");

    register_action(context, "install", [install](Json argument) { return gsi_install_action(*install, argument); });

    GsiReceiverState receiver{plugin_context_clone(context), shared_listening, game.new_state, game.apply_payload,
                              options};
    return start_one_worker(context.id, [receiver = std::move(receiver)](StopFlag stop) mutable {
        gsi_receiver_thread(std::move(receiver), *stop);
    });
}

}  // namespace quorrel
