#include "plugins/automations/automations_plugin.h"

#include <memory>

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

}  // namespace

Json AutomationsPlugin::default_settings() const {
    return Json{{"enabled", true}, {"rules", Json::array()}, {"presets", Json::array()}, {"brbScene", "BRB"}, {"discordWebhook", ""}};
}

Result<StopHandle> AutomationsPlugin::start(PluginContext context) const {
    const Json& settings = context.settings.is_object() ? context.settings : Json::object();
    CompiledRules compiled = automations_compile_rules(settings);

    const std::filesystem::path counters_file = context.config_folder / kCountersFileName;
    Json counters = automations_load_counters(counters_file);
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
    fx.save_counters = [counters_file, bus = context.bus, id = context.id, stop](const Json& values) {
        automations_save_counters(counters_file, bus, id, stop, values);
    };
    fx.error_log = [id = context.id](const std::string& message) { log_plugin_error(id, message); };
    engine->events = bus_subscribe(context.bus);
    if (obs) {
        engine->replay_listener = std::make_shared<ObsListener>(obs_on_event(
            obs, "ReplayBufferSaved", [stop, bus = context.bus](Json data) { on_replay_saved(stop, bus, data); }));
    }

    // The thread holds the engine; it is released on that thread as it ends, which also releases
    // the "ReplayBufferSaved" handler, so once the stop handle has joined the thread no part of
    // this run is left.
    auto thread = spawn_thread("automations", [engine] { automations_engine_loop(*engine); });
    if (!thread) return make_error(thread.error());
    return stop_and_join(engine->stop, std::move(thread).value());
}

}  // namespace quorrel
