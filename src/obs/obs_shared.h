#pragma once
// The state shared between the callers of ObsClient and the "obs" session thread, and the pieces
// of the session that are worth testing on their own (address parsing, authentication).
// Included by the OBS code and its tests only; everyone else goes through obs/obs_client.h.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/url.h"
#include "obs/obs_client.h"
#include "util/channel.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

struct ObsSettings {
    std::string url;
    std::string password;  // a secret: never logged, never part of an error text
    bool enabled = false;
};

using ObsReplySender = Sender<std::optional<ObsRequestReply>>;

// One registered handler. `call_mutex` is held while the handler runs, so that releasing the
// listener from another thread waits for a running call and no call starts after the release.
// It is recursive because a handler may release its own listener.
struct ObsListenerSlot {
    uint64_t id = 0;
    ObsEventHandler handler;
    std::recursive_mutex call_mutex;
    bool active = true;  // under call_mutex
};

struct ObsShared {
    Sender<std::string> outgoing;

    std::mutex settings_mutex;
    ObsSettings settings;
    std::atomic<uint64_t> settings_generation{0};

    std::mutex status_mutex;
    ObsStatus status;

    std::mutex pending_mutex;
    std::map<std::string, ObsReplySender> pending;

    std::mutex listeners_mutex;
    std::map<std::string, std::vector<std::shared_ptr<ObsListenerSlot>>> listeners;
    uint64_t next_listener_id = 1;  // under listeners_mutex

    std::atomic<uint64_t> request_counter{1};
    std::atomic<bool> stop{false};

    // Wakes the session's waits at once on a stop or a settings change (they also end at their
    // deadline). Only the session thread waits on it.
    std::mutex wake_mutex;
    std::condition_variable wake_cv;

    // The "obs" thread itself, joined by obs_client_stop.
    std::mutex thread_mutex;
    std::thread session_thread;

    // Set by the session thread as its last act, so tests (and a careful shutdown) can see it end.
    std::mutex ended_mutex;
    std::condition_variable ended_cv;
    bool ended = false;
};

// Wakes the session thread's current wait (after a stop or a settings change).
void obs_wake_session(ObsShared& shared);

// The close code with which obs-websocket reports a failed authentication.
inline constexpr uint16_t kObsAuthFailedCloseCode = 4009;
inline constexpr std::string_view kObsRejectedPasswordText =
    "OBS rejected the password: copy it from OBS (Tools \xE2\x80\xBA WebSocket Server Settings \xE2\x80\xBA "
    "Show Connect Info) into Settings";

// Session thread.
void obs_session_thread_main(std::shared_ptr<ObsShared> shared, Receiver<std::string> outgoing);
void obs_session_loop(ObsShared& shared, Receiver<std::string>& outgoing);
void obs_dispatch_event(ObsShared& shared, const std::string& name, const Json& data);
void obs_set_status(ObsShared& shared, ObsStatus status);
std::optional<ObsReplySender> obs_take_pending(ObsShared& shared, const std::string& request_id);
// Waits until the session thread has ended; false when `timeout_ms` passed first.
bool obs_wait_session_ended(const ObsClient& client, int timeout_ms);

// Authentication: Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)).
std::string obs_sha256_base64(std::string_view text);
std::string obs_auth_string(std::string_view password, std::string_view salt, std::string_view challenge);
// The Identify message, byte for byte as it goes on the wire.
std::string obs_identify_message(const std::optional<std::string>& authentication);
// The Request message (op 6); `data` null leaves "requestData" out.
std::string obs_request_message(const std::string& request_type, const std::string& request_id, const Json& data);

// Where to connect: host and port for the socket, and what the WebSocket handshake sends.
using ObsAddress = UriAddress;
// Errors, each ending in how the url is written (": write it as ws://host:port (ws://127.0.0.1:4455
// for OBS on this PC)"): "bad OBS url {}" (not a URI; the url's scheme and host only), "bad OBS url"
// (no host part), and "bad OBS url: ws:// is missing; ..." for an address and port typed
// without a scheme, as OBS's Connect Info shows them.
Result<ObsAddress> obs_parse_url(const std::string& url);

// Builds the reply that a RequestResponse (op 7) carries.
ObsRequestReply obs_reply_from_response(const Json& d);

// What one text message from OBS asks of the session. Hello (op 0) gives the Identify to send;
// Identified (op 2) sets the status to connected and tells the "connected" listeners; an Event
// (op 5) goes to its listeners; a RequestResponse (op 7) to the caller waiting for it. Anything
// else, text that is not a JSON object with an integer "op" included, is ignored.
struct ObsMessageOutcome {
    std::optional<std::string> reply;  // to write back to OBS
    bool identified = false;           // the session is identified from now on
};
ObsMessageOutcome obs_handle_message(ObsShared& shared, const ObsSettings& settings, std::string_view text);

}  // namespace quorrel
