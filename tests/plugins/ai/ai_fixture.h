#pragma once
// What the AI helper's tests share: an AiState on a fresh bus whose provider is a recording fake
// over real HTTP, and readers of the events and the status line it produces.
#include <chrono>
#include <memory>
#include <string>

#include "bus/bus.h"
#include "peers/fake_site.h"
#include "plugins/ai/ai_plugin.h"
#include "plugins/ai/ai_provider.h"
#include "plugins/ai/ai_state.h"
#include "util/channel.h"

namespace quorrel::testing_ai {

// The settings of a provider at the fake's address.
inline Json provider_settings(const std::string& provider, const std::string& base, const std::string& key = "") {
    Json settings = AiPlugin().default_settings();
    settings["enabled"] = true;
    settings["provider"] = provider;
    settings["baseUrl"] = base;
    settings["apiKey"] = key;
    return settings;
}

inline AiStatePtr make_state(const Json& settings, const std::filesystem::path& config_dir = {}) {
    auto state = std::make_shared<AiState>();
    state->provider = ai_normalise_provider(settings.contains("provider") ? settings["provider"] : Json());
    state->settings = settings;
    state->settings["provider"] = state->provider;
    auto model = json_get_string(settings, "model");
    state->model = model && !model->empty() ? *model : ai_default_model(state->provider);
    state->config_dir = config_dir;
    state->obs_request = [](const std::string&, const Json&) -> ObsRequestReply {
        return make_error("OBS is not connected");
    };
    state->obs_connected = [] { return false; };
    return state;
}

// An Ollama reply carrying `content`.
inline FakeReply ollama_reply(const std::string& content, int in = 10, int out = 5) {
    Json body{{"model", "qwen2.5vl"},
              {"message", Json{{"role", "assistant"}, {"content", content}}},
              {"prompt_eval_count", in},
              {"eval_count", out}};
    return FakeReply(200, json_dump(body), {{"Content-Type", "application/json"}});
}

// The next event on the bus as compact JSON of type, source, title and text; "none" when nothing
// comes within the time.
inline std::string next_event(Receiver<EventPtr>& events, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    EventPtr shared;
    if (events.recv_timeout(shared, limit) != RecvStatus::Value) return "none";
    const Event& event = *shared;
    Json shown{{"type", event.type}, {"source", event.source}, {"title", event.title}};
    if (event.text) shown["text"] = *event.text;
    return json_dump(shown);
}

inline std::string status_of(const Bus& bus) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find("ai");
    if (it == statuses.end()) return "none";
    return std::string(it->second.ok ? "ok " : "not ok ") + it->second.message;
}

// The user message's text of a recorded request body (Ollama shape).
inline std::string ollama_user_text(const FakeRequest& request) {
    auto body = json_parse(request.body);
    if (!body) return "not JSON";
    return (*body)["messages"][1]["content"].get<std::string>();
}

}  // namespace quorrel::testing_ai
