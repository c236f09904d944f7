#pragma once
// The one handle through which the program talks to OBS Studio over obs-websocket 5. Start-up
// creates it once; the plugin host, the window, game detection, the automations and the AI helper
// share copies. Behind it sits the state shared with the "obs" session thread.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

#include "util/json.h"
#include "util/result.h"

namespace quorrel {

struct ObsShared;  // defined by the session code

struct ObsStatus {
    enum class Kind { Off, Connecting, Connected, Error };
    Kind kind = Kind::Off;
    std::string error;  // the text when kind == Error
};

// Success: responseData (an empty object when OBS sent none). Failure: the error text.
using ObsRequestReply = Result<Json>;

using ObsEventHandler = std::function<void(Json)>;

// Releases its handler when destroyed (or when release() is called), so a plugin that is stopped
// and started again never leaves an old handler behind. Once release() has returned the handler is
// not running and never runs again: a release from another thread waits for a call in progress on
// the "obs" thread, so do not hold a lock that the handler takes while releasing. A handler may
// release its own listener.
class ObsListener {
public:
    ObsListener() = default;
    ObsListener(std::weak_ptr<ObsShared> shared, std::string event, uint64_t id);
    ObsListener(ObsListener&& other) noexcept;
    ObsListener& operator=(ObsListener&& other) noexcept;
    ObsListener(const ObsListener&) = delete;
    ObsListener& operator=(const ObsListener&) = delete;
    ~ObsListener();
    void release();

private:
    std::weak_ptr<ObsShared> m_shared;
    std::string m_event;
    uint64_t m_id = 0;
};

class ObsClient {
public:
    ObsClient() = default;
    explicit ObsClient(std::shared_ptr<ObsShared> shared) : m_shared(std::move(shared)) {}
    const std::shared_ptr<ObsShared>& shared() const { return m_shared; }
    explicit operator bool() const { return m_shared != nullptr; }

private:
    std::shared_ptr<ObsShared> m_shared;
};

ObsClient obs_client_start(std::string url, std::string password, bool enabled);
bool obs_is_connected(const ObsClient& client);
ObsStatus obs_status(const ObsClient& client);
// How long a request waits for OBS's reply.
inline constexpr std::chrono::seconds kObsRequestLimit{8};

// Blocks up to kObsRequestLimit. `data` JSON null sends no "requestData". When `cancel` fires
// while the reply is awaited, the wait ends at once with "OBS {type} cancelled".
ObsRequestReply obs_request(const ObsClient& client, const std::string& request_type, const Json& data,
                            std::stop_token cancel = {});
void obs_configure(const ObsClient& client, std::string url, std::string password, bool enabled);
// Handlers run on the "obs" thread and must not wait for an OBS reply. Names are obs-websocket
// event types or "connected" / "disconnected". The handler lives as long as the returned listener
// (or, with obs_on_event_forever, for the program's life: start-up's two status handlers).
[[nodiscard]] ObsListener obs_on_event(const ObsClient& client, const std::string& event, ObsEventHandler handler);
void obs_on_event_forever(const ObsClient& client, const std::string& event, ObsEventHandler handler);
// Ends the session: sets the stop flag, answers every request still waiting with "OBS is not
// connected" (as every later request is answered), and joins the "obs" thread, which ends within
// one poll of its connection or at once from a wait. From a handler on the "obs" thread itself it
// does not wait.
void obs_client_stop(const ObsClient& client);

}  // namespace quorrel
