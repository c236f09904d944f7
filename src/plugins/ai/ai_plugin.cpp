#include "plugins/ai/ai_plugin.h"

#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "plugins/ai/ai_provider.h"
#include "plugins/ai/ai_screen.h"
#include "plugins/ai/ai_session.h"
#include "plugins/plugin.h"

namespace quorrel {

namespace {

constexpr auto kTurn = std::chrono::milliseconds(200);

// A recap or answer thread of the "ai" thread, joined once it is done and at the latest when the
// "ai" thread ends.
struct HelperThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

void join_finished(std::vector<HelperThread>& helpers, bool all) {
    std::erase_if(helpers, [all](HelperThread& helper) {
        if (!all && !helper.done->load()) return false;
        if (helper.thread.joinable()) helper.thread.join();
        return true;
    });
}

bool is_on(const Json& settings, const char* key) { return json_get_bool(settings, key) == true; }

// What a run leaves for the next one when the host restarts the helper for new settings: the
// session's log, and the bus subscription with the events the old thread had not taken yet and
// those published while the plugin restarted.
struct AiHandover {
    std::shared_ptr<AiSessionLog> session;
    Receiver<EventPtr> events;
};

// The "ai" thread of one run. Every stop ends the run's provider calls and OBS waits at once and
// joins the thread; the stop of a restart then hands the session over. Whoever lets go of it last
// without a stop (a start that failed half-way) stops and joins too.
class AiRun {
public:
    AiRun(AiStatePtr state, std::shared_ptr<AiWorkerSetup> setup, std::thread thread)
        : m_state(std::move(state)), m_setup(std::move(setup)), m_thread(std::move(thread)) {}
    AiRun(const AiRun&) = delete;
    AiRun& operator=(const AiRun&) = delete;
    ~AiRun() { stop_and_join(); }

    void stop(PluginHandover* restart) {
        stop_and_join();
        // A program that begins to shut down during the restart starts nothing more.
        if (!restart || restart->shutdown().stop_requested()) return;
        auto left = std::make_shared<AiHandover>();
        left->session = m_state->session;
        left->events = std::move(m_setup->events);
        restart->put(std::move(left));
    }

private:
    void stop_and_join() {
        m_state->stop.request_stop();
        if (m_thread.joinable()) m_thread.join();
    }

    AiStatePtr m_state;
    std::shared_ptr<AiWorkerSetup> m_setup;  // the thread's; read only once it has ended
    std::thread m_thread;
};

}  // namespace

Json AiPlugin::default_settings() const {
    Json settings = Json::object();
    settings["enabled"] = false;
    settings["provider"] = "ollama";
    settings["baseUrl"] = "";
    settings["model"] = "";
    settings["apiKey"] = "";
    settings["screenReader"] = false;
    settings["intervalSeconds"] = 10;
    settings["source"] = "";
    settings["scenes"] = Json::array();
    settings["gamePrompts"] = Json::object();
    settings["recap"] = true;
    settings["chat"] = false;
    return settings;
}

Result<std::chrono::nanoseconds> ai_interval_from_settings(const Json& settings) {
    const Json* value = json_find(settings, "intervalSeconds");
    double seconds = 10;
    if (value != nullptr && value->is_number()) {
        const double given = value->get<double>();
        if (given > 0) seconds = std::max(given, 3.0);
    }
    // Half the monotonic clock's range, so that a due time "now plus the interval" always fits.
    const double limit = static_cast<double>(std::chrono::steady_clock::duration::max().count() / 2) / 1e9;
    if (!(seconds < limit)) return make_error("intervalSeconds is too large");
    return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

Result<StopHandle> AiPlugin::start(PluginContext context) const {
    const Json& effective = context.settings.is_object() ? context.settings : Json::object();
    auto interval = ai_interval_from_settings(effective);
    if (!interval) return make_error(interval.error());

    // A restart carries on with the previous run's session and subscription.
    std::shared_ptr<AiHandover> left = context.handover.take<AiHandover>();

    auto state = std::make_shared<AiState>();
    if (left && left->session) state->session = std::move(left->session);
    state->provider =
        ai_normalise_provider(json_find(effective, "provider") ? *json_find(effective, "provider") : Json());
    state->settings = effective;
    state->settings["provider"] = state->provider;
    auto model = json_get_string(state->settings, "model");
    state->model = model && !model->empty() ? *model : ai_default_model(state->provider);
    state->config_dir = context.config_folder;
    state->bus = context.bus;
    state->plugin_id = context.id;
    ObsClient obs = context.obs;
    state->obs_request = [obs, token = state->stop.get_token()](const std::string& type,
                                                                const Json& data) -> ObsRequestReply {
        if (!obs) return make_error("OBS is not connected");
        return obs_request(obs, type, data, token);
    };
    state->obs_connected = [obs] { return obs && obs_is_connected(obs); };

    const bool recap_on = is_on(effective, "recap");
    const bool chat_on = is_on(effective, "chat");
    const bool screen_on = is_on(effective, "screenReader");
    if (recap_on)
        register_action(context, "Recap", [state](Json argument) { return ai_recap_action(*state, argument); });
    if (chat_on) register_action(context, "Ask", [state](Json argument) { return ai_ask_action(*state, argument); });
    ai_update_status(*state, "ready");
    auto source = json_get_string(effective, "source");
    if (screen_on && (!source || source->empty()))
        bus_set_status(context.bus, context.id, false, "set \"source\" to the OBS source that shows the game");

    Receiver<EventPtr> events = left ? std::move(left->events) : bus_subscribe(context.bus);
    auto setup = std::make_shared<AiWorkerSetup>(
        AiWorkerSetup{state, std::move(events), *interval, recap_on, chat_on, screen_on});
    auto thread = spawn_thread("ai", [setup] { ai_worker_main(*setup); });
    if (!thread) {
        context.actions.remove_plugin(context.id);
        return make_error(thread.error());
    }
    auto run = std::make_shared<AiRun>(state, setup, std::move(thread).value());
    return StopHandle::with_handover([run](PluginHandover* restart) { run->stop(restart); });
}

void ai_worker_main(AiWorkerSetup& setup) {
    AiState& state = *setup.state;
    std::vector<HelperThread> helpers;
    const AiThreadStarter start_thread = [&helpers](std::function<void()> body) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto thread = spawn_thread("", [done, body = std::move(body)] {
            struct MarkDone {
                std::atomic<bool>& flag;
                ~MarkDone() { flag.store(true); }
            } mark{*done};  // also when the body throws
            body();
        });
        if (!thread) return false;
        helpers.push_back(HelperThread{std::move(thread).value(), done});
        return true;
    };

    auto due = std::chrono::steady_clock::now() + setup.interval;
    while (!state.stopped()) {
        EventPtr event;
        const RecvStatus received = setup.events.recv_timeout(event, kTurn);
        if (received == RecvStatus::Value) {
            ai_handle_bus_event(setup.state, *event, setup.recap_on, setup.chat_on, start_thread);
        } else if (received == RecvStatus::Closed) {
            std::this_thread::sleep_for(kTurn);  // no bus any more: keep the turn's pace for the readings
        }
        join_finished(helpers, false);
        if (!setup.screen_on || state.stopped()) continue;
        if (std::chrono::steady_clock::now() >= due) {
            ai_read_screen(state);
            due = std::chrono::steady_clock::now() + setup.interval;
        }
    }
    // Their provider calls end with the stop, so this waits only for a file write at most.
    join_finished(helpers, true);
}

}  // namespace quorrel
