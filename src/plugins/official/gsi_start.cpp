// Starting a Valve game-state plugin and its receiver thread.
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "plugins/official/gsi.h"
#include "plugins/official/gsi_listener.h"
#include "plugins/workers.h"

namespace quorrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kInstalledText = "config file installed; restart the game once so it reads it";
constexpr const char* kWaitingText = "waiting for the game";

// The plugin's status line, written by start, by the receiver thread and by the "install" action
// (on a thread of the window). Without a cfg file the game never posts, so a file that could not
// be written is a fault, not a tick: the line stays not ok until a file is written or the game
// posts after all (it has a file then, wherever it came from). The action changes the line only
// while that fault shows, and not once the receiver has ended, when the line is the host's.
class GsiStatusLine {
public:
    GsiStatusLine(Bus bus, std::string id) : m_bus(std::move(bus)), m_id(std::move(id)) {}

    void started(const Result<GsiWritten>& written) {
        std::lock_guard lock(m_mutex);
        m_cfg_missing = !written;
        if (!written)
            set(false, "could not install the config file (" + written.error() + "); set cfgDir and press install");
        else
            set(true, written->written ? kInstalledText : kWaitingText);
    }
    void installed(const GsiWritten& written) {
        std::lock_guard lock(m_mutex);
        if (!m_cfg_missing || m_ended) return;
        m_cfg_missing = false;
        set(true, written.written ? kInstalledText : kWaitingText);
    }
    void receiving() {
        std::lock_guard lock(m_mutex);
        m_cfg_missing = false;
        set(true, "receiving from the game");
    }
    void silent() {
        std::lock_guard lock(m_mutex);
        set(true, kWaitingText);
    }
    void ended() {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }

private:
    // The bus lock is a leaf lock, so it may be taken under this one.
    void set(bool ok, std::string message) { bus_set_status(m_bus, m_id, ok, std::move(message)); }

    std::mutex m_mutex;
    Bus m_bus;
    std::string m_id;
    bool m_cfg_missing = false;
    bool m_ended = false;
};

struct GsiReceiverState {
    PluginContext context;
    std::shared_ptr<GsiListening> listening;
    std::shared_ptr<GsiStatusLine> status;
    GsiNewState new_state;
    GsiApplyPayload apply_payload;
    GsiOptions options;
};

void gsi_receiver_thread(GsiReceiverState r, const std::atomic<bool>& stop) {
    struct EndsStatus {
        GsiStatusLine& status;
        ~EndsStatus() { status.ended(); }
    } ends_status{*r.status};  // also when something throws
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
            r.status->silent();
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
        if (!last_post) r.status->receiving();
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
    auto status = std::make_shared<GsiStatusLine>(context.bus, context.id);
    status->started(gsi_write_cfg(*install, Json(nullptr)));

    register_action(context, "install", [install, status](Json argument) {
        return gsi_install_action(*install, argument,
                                  [&status](const GsiWritten& written) { status->installed(written); });
    });

    GsiReceiverState receiver{
        plugin_context_clone(context), shared_listening, status, game.new_state, game.apply_payload, options};
    auto started = start_one_worker(context.id, [receiver = std::move(receiver)](StopFlag stop) mutable {
        gsi_receiver_thread(std::move(receiver), *stop);
    });
    if (!started) status->ended();
    return started;
}

}  // namespace quorrel
