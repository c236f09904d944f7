#include "plugins/automations/automations_plugin.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/thread.h"
#include "plugins/automations/counters.h"
#include "plugins/automations/rules.h"
#include "plugins/automations/templates.h"
#include "plugins/workers.h"
#include "util/clock.h"

namespace quorrel {
namespace {

constexpr const char* kPluginId = "automations";

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

void on_replay_saved(const std::stop_token& stop, const Bus& bus, const Json& data) {
    if (stop.stop_requested()) return;
    auto it = data.is_object() ? data.find("savedReplayPath") : data.end();
    if (!data.is_object() || it == data.end() || !it->is_string()) return;
    bus_publish(bus, Json{{"type", "highlight"},
                          {"source", kPluginId},
                          {"title", "Clip saved"},
                          {"data", Json{{"path", *it}}}});
}

// Tells a restart that the engine's thread has ended, so that it can wait for that with a limit.
struct EngineEnd {
    std::mutex mutex;
    std::condition_variable_any wake;
    bool ended = false;

    void mark() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        wake.notify_all();
    }
    // True once the thread has ended; false when `limit` passed or `cut` fired first.
    bool wait(const std::stop_token& cut, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, cut, limit, [this] { return ended; });
    }
};

// The engine's thread, stopped and joined by the plugin's stop, or by the last owner to let go
// when no stop came (a start that failed half-way).
class EngineRun {
public:
    // From the moment the program begins to shut down the engine starts no action: the action in
    // flight ends at once (without a failure line) and the events not handled yet are dropped,
    // before OBS is let go and while the host still stops the other plugins.
    EngineRun(std::shared_ptr<AutomationsEngine> engine, std::shared_ptr<EngineEnd> end, std::thread thread,
              const std::stop_token& shutdown)
        : m_engine(std::move(engine)),
          m_end(std::move(end)),
          m_thread(std::move(thread)),
          m_on_shutdown(shutdown, StopEngine{m_engine}) {}
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;
    ~EngineRun() {
        m_engine->stop.request_stop();
        join();
    }

    // A real stop (`restart` null) ends the action in flight at once. The stop of a restart lets
    // the engine finish the event in hand, for at most kAutomationsActionLimit in all and only
    // until the program begins to shut down, then cuts it (the rest of its actions are not run),
    // and leaves the subscription, the events not handled yet, the counters and the cooldowns to
    // the next run. Either way the thread has ended and this run's "ReplayBufferSaved" handler is
    // gone when it returns.
    void stop(PluginHandover* restart) {
        AutomationsEngine& engine = *m_engine;
        if (restart) {
            engine.finish = true;
            if (!m_end->wait(restart->shutdown(), kAutomationsActionLimit)) engine.stop.request_stop();
        } else {
            engine.stop.request_stop();
        }
        join();
        engine.replay_listener.reset();
        if (!restart || restart->shutdown().stop_requested()) return;
        if (engine.cut) {
            const auto limit = std::chrono::duration_cast<std::chrono::seconds>(kAutomationsActionLimit);
            log_plugin_error(engine.plugin_id, "restart cut event " + engine.cut->type + " (\"" + engine.cut->title +
                                                   "\") short after " + std::to_string(limit.count()) +
                                                   " s: the rest of its actions are not run");
        }
        auto left = std::make_shared<AutomationsHandover>();
        left->events = std::move(engine.events);
        left->waiting = std::move(engine.waiting);
        left->counters = engine.effects.counters;
        left->cooldowns = std::move(engine.cooldowns);
        restart->put(std::move(left));
    }

private:
    struct StopEngine {
        std::shared_ptr<AutomationsEngine> engine;
        void operator()() const { engine->stop.request_stop(); }
    };

    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

    std::shared_ptr<AutomationsEngine> m_engine;
    std::shared_ptr<EngineEnd> m_end;
    std::thread m_thread;
    std::stop_callback<StopEngine> m_on_shutdown;
};

}  // namespace

Json AutomationsPlugin::default_settings() const {
    return Json{{"enabled", true}, {"rules", Json::array()}, {"presets", Json::array()}, {"brbScene", "BRB"}, {"discordWebhook", ""}};
}

Result<StopHandle> AutomationsPlugin::start(PluginContext context) const {
    const Json& settings = context.settings.is_object() ? context.settings : Json::object();
    CompiledRules compiled = automations_compile_rules(settings);
    // A restart carries on with the old run's subscription and counters.
    std::shared_ptr<AutomationsHandover> left = context.handover.take<AutomationsHandover>();

    const std::filesystem::path counters_file = context.config_folder / kCountersFileName;
    Json counters = left ? automations_counter_values(left->counters) : automations_load_counters(counters_file);
    if (!counters.empty()) bus_set_plugin_stats(context.bus, context.id, counters);

    auto [ok, status] = automations_status_line(compiled);
    bus_set_status(context.bus, context.id, ok, status);
    if (!compiled.messages.empty()) log_plugin_error(context.id, "bad rules: " + join(compiled.messages, " | "));

    auto engine = std::make_shared<AutomationsEngine>();
    const std::stop_token stop = engine->stop.get_token();
    engine->rules = std::move(compiled.rules);
    engine->bus = context.bus;
    engine->plugin_id = context.id;
    engine->start_ok = ok;
    engine->start_status = status;
    AutomationEffects& fx = engine->effects;
    fx.counters = std::move(counters);
    ObsClient obs = context.obs;
    fx.obs_request = [obs, stop](const std::string& type, const Json& data) -> ObsRequestReply {
        if (!obs) return make_error("OBS is not connected");
        return obs_request(obs, type, data, stop);
    };
    fx.post = [stop](const std::string& url, const std::string& body, PostTarget target) {
        return automations_post_json(url, body, target, [stop] { return stop.stop_requested(); });
    };
    fx.clock = now_unix_ms;
    // The engine owns the effects, so it outlives every call of this.
    fx.save_counters = [&owner = *engine](const Json&) {
        owner.counters_changed = true;
        owner.counters_unpublished = true;
    };
    engine->publish_counters = [bus = context.bus, id = context.id](const Json& values) {
        bus_set_plugin_stats(bus, id, values);
    };
    engine->write_counters = [counters_file, bus = context.bus, id = context.id](const Json& values) {
        automations_save_counters(counters_file, bus, id, values);
    };
    fx.error_log = [id = context.id](const std::string& message) { log_plugin_error(id, message); };
    if (left) {
        engine->events = std::move(left->events);
        engine->waiting = std::move(left->waiting);
        engine->cooldowns = std::move(left->cooldowns);
        automations_keep_cooldowns_of(engine->cooldowns, engine->rules);
    } else {
        engine->events = bus_subscribe(context.bus);
    }
    if (obs) {
        engine->replay_listener = std::make_shared<ObsListener>(obs_on_event(
            obs, "ReplayBufferSaved", [stop, bus = context.bus](Json data) { on_replay_saved(stop, bus, data); }));
    }

    auto end = std::make_shared<EngineEnd>();
    auto thread = spawn_thread("automations", [engine, end] {
        // Marked however the loop ends, an escaping exception included.
        struct Mark {
            EngineEnd& end;
            ~Mark() { end.mark(); }
        } mark{*end};
        automations_engine_loop(*engine);
    });
    if (!thread) return make_error(thread.error());
    auto run = std::make_shared<EngineRun>(engine, end, std::move(thread).value(), context.shutdown);
    return StopHandle::with_handover([run](PluginHandover* restart) { run->stop(restart); });
}

}  // namespace quorrel
