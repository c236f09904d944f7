#pragma once
// What one run of the AI helper shares between its "ai" thread, the recap and answer threads it
// starts and the window's action threads: the provider choice, the usage counters, the session
// log and the screen reader's bookkeeping. Each lockable member has its own mutex; where two are
// taken together the order is usage, then screen_errors (then the bus lock inside
// bus_set_status), and screen_errors, then next_screen_read. No lock is held during an OBS
// request, a provider call or file work.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "bus/bus.h"
#include "obs/obs_client.h"
#include "util/json.h"

namespace quorrel {

struct SessionLogEntry {
    std::string type;
    std::string title;
    uint64_t seq = 0;  // rising number, so a recap can remove exactly the entries it told
};

struct AiUsage {
    uint64_t requests = 0;         // successful provider calls
    uint64_t last_latency_ms = 0;  // whole milliseconds of the last successful call
    double cost_usd = 0;           // estimated US dollars spent
};

inline constexpr std::size_t kSessionLogLimit = 200;

// The events a recap tells about: every bus event but the helper's own, the latest
// kSessionLogLimit. It belongs to the session rather than to one run of the plugin: a restart for
// new settings hands it to the next run, so that a recap afterwards still tells what came before.
struct AiSessionLog {
    std::mutex mutex;
    std::deque<SessionLogEntry> entries;
    uint64_t next_seq = 1;  // under mutex
};

struct AiState {
    std::filesystem::path config_dir;
    std::function<ObsRequestReply(const std::string&, const Json&)> obs_request;
    std::function<bool()> obs_connected;

    std::mutex usage_mutex;
    AiUsage usage;
    // Under usage_mutex: the error of the last provider call, empty once one succeeds. While it is
    // set the status line is not ok and says it.
    std::string last_call_error;

    std::mutex next_screen_read_mutex;
    uint64_t next_screen_read_ms = 0;

    std::shared_ptr<AiSessionLog> session = std::make_shared<AiSessionLog>();

    std::string provider;  // "ollama", "openai-compatible" or "anthropic"
    std::string model;
    Json settings;  // effective settings with "provider" normalised
    Bus bus;
    std::string plugin_id = "ai";

    std::mutex screen_errors_mutex;
    uint32_t screen_errors = 0;

    std::mutex recent_screen_events_mutex;
    std::map<std::string, uint64_t> recent_screen_events;

    std::atomic<bool> request_in_flight{false};

    // Requested when the plugin stops: provider calls and OBS waits end at once, and whatever
    // ends afterwards writes no status and no statistics.
    std::stop_source stop;
    bool stopped() const { return stop.stop_requested(); }
};

using AiStatePtr = std::shared_ptr<AiState>;

// "{provider}/{model} · {n} calls · {ms} ms · {cost}" ("1 call" for one) and " · {note}" when the
// note is not empty; the cost is "local" for Ollama, else "~$" and dollars with three decimals.
std::string ai_status_line(const std::string& provider, const std::string& model, const AiUsage& usage,
                           const std::string& note);
// Writes the status line on the bus, ok exactly when no screen reading failed since the last
// success or skip and the last provider call did not fail. After a failed call the note is
// "last error: {error}" instead of the one given.
void ai_update_status(AiState& state, const std::string& note = {});
// The line after a provider call, without a note; left alone while the screen reader is failing,
// whose message then stays until its next reading.
void ai_update_status_after_call(AiState& state);

}  // namespace quorrel
