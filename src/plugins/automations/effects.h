#pragma once
// Running one automation action: OBS requests, counters, webhooks and calls to the stream bots on
// this PC. Everything an action may do to the outside world goes through AutomationEffects, which
// the engine owns for one run of the plugin (and which tests fill with their own functions).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bus/bus.h"
#include "obs/obs_client.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

// Whom a POST goes to. Webhooks go out to the internet and are held to the address check at send
// time; the stream bots are fixed loopback URLs.
enum class PostTarget { Webhook, ThisComputer };

// An HTTP status, or the HTTP client's error text.
using PostOutcome = Result<uint16_t>;

struct AutomationEffects {
    Json counters = Json::object();
    std::function<ObsRequestReply(const std::string& request_type, const Json& data)> obs_request;
    std::function<PostOutcome(const std::string& url, const std::string& body, PostTarget target)> post;
    std::function<uint64_t()> clock;
    std::function<void(const Json& counters)> save_counters;
    std::function<void(const std::string& message)> error_log;
    uint64_t last_webhook_ms = 0;
};

inline constexpr const char* kFirebotPresetUrl = "http://127.0.0.1:7472/api/v1/effects/preset/";
inline constexpr const char* kStreamerbotUrl = "http://127.0.0.1:7474/DoAction";

// Runs one action of a rule's "do" list. Nothing on success, else the error text.
std::optional<std::string> automations_run_action(AutomationEffects& effects, const Json& action, const Event& event,
                                                  const std::string& game);

// How long one POST may take in all (name lookup, connection, answer's head).
inline constexpr std::chrono::milliseconds kAutomationsPostLimit{5000};

// One POST of a JSON text within kAutomationsPostLimit for the whole exchange; the status of the
// answer (any status, redirects not followed, the body not read) or the HTTP client's error text.
// A webhook is only ever sent to an address that is not on this computer or a private network: the
// host name is resolved here, every address it resolves to is checked, and the connection is
// pinned to a checked address. `abort`, when given, is asked while the lookup and the request
// wait; true ends them early (a stopping engine).
PostOutcome automations_post_json(const std::string& url, const std::string& body, PostTarget target,
                                  const std::function<bool()>& abort = {});

}  // namespace quorrel
