#pragma once
// Small helpers shared by the OBS client tests.
#include <chrono>
#include <functional>
#include <thread>

#include "obs/obs_client.h"
#include "obs/obs_shared.h"
#include "peers/wait_until.h"

namespace quorrel {

using peers::wait_until;

// Starts a client and stops its session thread at the end of the test, waiting for it to end so
// that no thread outlives the peer it talks to.
class TestObsClient {
public:
    TestObsClient(std::string url, std::string password, bool enabled = true)
        : m_client(obs_client_start(std::move(url), std::move(password), enabled)) {}
    ~TestObsClient() {
        obs_client_stop(m_client);
        obs_wait_session_ended(m_client, 10000);
    }
    const ObsClient& operator*() const { return m_client; }
    operator const ObsClient&() const { return m_client; }

private:
    ObsClient m_client;
};

inline bool wait_connected(const ObsClient& client, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return wait_until([&] { return obs_is_connected(client); }, timeout);
}

inline bool wait_error(const ObsClient& client, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return wait_until([&] { return obs_status(client).kind == ObsStatus::Kind::Error; }, timeout);
}

}  // namespace quorrel
