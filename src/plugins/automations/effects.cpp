/*
 * Runs one rule action, chosen by its "type" string, as OBS requests, a counter update, a webhook
 * POST or a POST to a stream bot on this PC. Every outside effect goes through the function
 * members of AutomationEffects, so the caller decides how requests, posts, time and saving are
 * done. Text fields are expanded against the event and game before use. The result is nothing on
 * success or the error text, and the webhook rate limit is kept in the effects' last_webhook_ms
 * between calls.
 */
#include "plugins/automations/effects.h"

#include <cmath>

#include "plugins/automations/rules.h"
#include "plugins/automations/templates.h"
#include "plugins/automations/url_policy.h"

namespace quorrel {
namespace {


// A missing member becomes JSON null, so the request data still carries the key.
Json value_or_null(const Json* value) { return value ? *value : Json(nullptr); }

// A whole number below 1e15 is stored as an integer (3.0 becomes 3), other finite values as a
// double, and a sum that is not finite as null.
Json counter_number(double value) {
    // The 1e15 bound keeps the cast inside int64_t and the double exact; 2.5 fails the trunc test
    // and stays a double.
    if (std::fabs(value) < 1e15 && std::trunc(value) == value) return Json(static_cast<int64_t>(value));
    if (std::isfinite(value)) return Json(value);
    return Json(nullptr);
}

// A successful reply gives nothing; otherwise the reply's error text is the action's failure.
std::optional<std::string> obs_failure(const ObsRequestReply& reply) {
    if (reply.ok()) return std::nullopt;
    return reply.error();
}

std::optional<std::string> run_obs_source(AutomationEffects& fx, const Json& action, const Event& event,
                                          const std::string& game) {
    std::string scene = automations_template_field(action, "scene", event, game);
    std::string source = automations_template_field(action, "source", event, game);
    // SetSceneItemEnabled needs the item id, so it is looked up first; a failed lookup ends the
    // action with that error.
    auto id_reply = fx.obs_request("GetSceneItemId", Json{{"sceneName", scene}, {"sourceName", source}});
    if (!id_reply) return id_reply.error();
    Json item_id = value_or_null(json_find(*id_reply, "sceneItemId"));
    // A reply without sceneItemId, or an action without "visible", sends null for that field
    // rather than leaving it out.
    Json data = {{"sceneName", scene}, {"sceneItemId", item_id}, {"sceneItemEnabled", value_or_null(json_find(action, "visible"))}};
    return obs_failure(fx.obs_request("SetSceneItemEnabled", data));
}

std::optional<std::string> run_obs_replay(AutomationEffects& fx) {
    auto status = fx.obs_request("GetReplayBufferStatus", Json(nullptr));
    if (!status) return status.error();
    const Json* active = json_find(*status, "outputActive");
    // Only a boolean true counts as running; a missing or non-boolean outputActive also stops the
    // action before SaveReplayBuffer is sent.
    if (!active || !active->is_boolean() || !active->get<bool>()) return std::string("the OBS replay buffer is not running");
    return obs_failure(fx.obs_request("SaveReplayBuffer", Json(nullptr)));
}

void run_counter(AutomationEffects& fx, const Json& action) {
    const Json* name_value = json_find(action, "name");
    // A missing or non-string name counts under the empty-string key.
    std::string name = name_value && name_value->is_string() ? name_value->get<std::string>() : "";
    const Json* add_value = json_find(action, "add");
    // Without a numeric "add" the counter goes up by 1.
    double add = add_value && add_value->is_number() ? add_value->get<double>() : 1.0;
    // Replaces counters that are not an object, which would otherwise make the lookup and
    // assignment below fail.
    if (!fx.counters.is_object()) fx.counters = Json::object();
    double current = 0;
    // An existing non-numeric value counts as 0. Example: {"deaths": 4} with add 1 gives 5.0,
    // stored as 5.
    if (auto it = fx.counters.find(name); it != fx.counters.end() && it->is_number()) current = it->get<double>();
    // A sum that overflows to infinity is stored as null, which automations_counter_values drops
    // on the next load.
    fx.counters[name] = counter_number(current + add);
    // Called with the whole counters object after each change, when a save function is set.
    if (fx.save_counters) fx.save_counters(fx.counters);
}

std::optional<std::string> run_webhook(AutomationEffects& fx, const Json& action, const Event& event,
                                       const std::string& game) {
    std::string url = automations_template_field(action, "url", event, game);
    // A refused URL returns before the rate limit, so it does not use up the one-per-second slot.
    if (auto refused = automations_check_webhook_url(url)) return refused;
    uint64_t now = fx.clock();
    // A clock that went backwards gives 0 elapsed, so the webhook is skipped. Example: last 5000,
    // now 5600, elapsed 600 is under 1000, so it is skipped.
    uint64_t elapsed = now >= fx.last_webhook_ms ? now - fx.last_webhook_ms : 0;
    if (elapsed < 1000) return std::string("webhook skipped: max 1 per second");
    // Stamped before the POST, so a POST that fails still counts toward the limit.
    fx.last_webhook_ms = now;

    std::string body;
    const Json* given = json_find(action, "body");
    // A string body is sent as written, with no template expansion. Any other JSON body is
    // expanded and then dumped. Without a body, the action sends {"content": title, or "title:
    // text"}.
    if (given && given->is_string()) {
        body = given->get<std::string>();
    } else if (given) {
        body = json_dump(automations_expand_template(*given, event, game));
    } else {
        std::string content = event.title;
        if (event.text) content += ": " + *event.text;
        body = json_dump(Json{{"content", content}});
    }
    PostOutcome outcome = fx.post(url, body, PostTarget::Webhook);
    if (!outcome) return outcome.error();
    // Only 2xx is success; any other status comes back as text.
    if (*outcome >= 200 && *outcome <= 299) return std::nullopt;
    return "webhook answered " + std::to_string(*outcome);
}

std::optional<std::string> run_stream_bot(AutomationEffects& fx, const std::string& type, const Json& action,
                                          const Event& event, const std::string& game) {
    const bool firebot = type == "firebot";
    // Firebot takes its id from "list", Streamer.bot from "action".
    const char* field = firebot ? "list" : "action";
    // The raw field is checked as an id before template expansion.
    if (!automations_is_id(json_find(action, field))) return type + ": " + field + " is not an id";
    Json args = {{"title", event.title},
                 {"text", event.text ? Json(*event.text) : Json(nullptr)},
                 {"event", event.type},
                 {"game", game}};
    std::string id = automations_template_field(action, field, event, game);
    std::string url;
    Json body;
    if (firebot) {
        // The id is appended to the preset path of the fixed loopback URL.
        url = kFirebotPresetUrl + id;
        body = Json{{"args", args}};
    } else {
        url = kStreamerbotUrl;
        body = Json{{"action", Json{{"id", id}}}, {"args", args}};
    }
    PostOutcome outcome = fx.post(url, json_dump(body), PostTarget::ThisComputer);
    // A transport error means the bot is not reachable on this PC, and the client's text is kept
    // in brackets.
    if (!outcome) return type + " is not answering on this PC (" + outcome.error() + ")";
    if (*outcome >= 200 && *outcome <= 299) return std::nullopt;
    return type + " answered " + std::to_string(*outcome);
}

}  // namespace

// A missing or non-string type reads as empty and falls through to "unknown action ".
std::optional<std::string> automations_run_action(AutomationEffects& fx, const Json& action, const Event& event,
                                                  const std::string& game) {
    const Json* type_value = json_find(action, "type");
    const std::string type = type_value && type_value->is_string() ? type_value->get<std::string>() : "";

    if (type == "obs.scene")
        return obs_failure(fx.obs_request("SetCurrentProgramScene",
                                          Json{{"sceneName", automations_template_field(action, "scene", event, game)}}));
    if (type == "obs.source") return run_obs_source(fx, action, event, game);
    if (type == "obs.text") {
        Json data = {{"inputName", automations_template_field(action, "input", event, game)},
                     {"inputSettings", Json{{"text", automations_template_field(action, "text", event, game)}}},
                     {"overlay", true}};
        return obs_failure(fx.obs_request("SetInputSettings", data));
    }
    if (type == "obs.replay") return run_obs_replay(fx);
    if (type == "obs.record.chapter") {
        Json data = Json::object();
        // chapterName is sent only when the action names one; otherwise OBS gets an empty object.
        if (automations_is_text(json_find(action, "name")))
            data["chapterName"] = automations_template_field(action, "name", event, game);
        return obs_failure(fx.obs_request("CreateRecordChapter", data));
    }
    if (type == "counter") {
        run_counter(fx, action);
        // A counter action never fails.
        return std::nullopt;
    }
    if (type == "webhook") return run_webhook(fx, action, event, game);
    if (type == "firebot" || type == "streamerbot") return run_stream_bot(fx, type, action, event, game);
    return "unknown action " + type;
}

}  // namespace quorrel
