#pragma once
// A stand-in for the Riot Client's local API, which runs only on Windows: an HTTPS server on
// 127.0.0.1 with a self-signed certificate of its own (as the real client has), the lockfile under
// a test's LOCALAPPDATA folder that names its port and password, and Basic authorisation ("riot"
// and the password) checked on every request (401 otherwise). It answers the paths the VALORANT
// plugin reads: the chat session (the user's puuid), the presences (scripted, one step per
// request), the entitlements tokens and the external product sessions.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/fake_site.h"
#include "util/json.h"

namespace quorrel::peers {

class FakeRiotClient {
public:
    // Starts serving and writes the lockfile below `local_app_data`.
    FakeRiotClient(std::filesystem::path local_app_data, std::string password = "s3cr3t-Pw_1");
    // Stops serving and removes the lockfile, as a closing client does.
    ~FakeRiotClient();
    FakeRiotClient(const FakeRiotClient&) = delete;
    FakeRiotClient& operator=(const FakeRiotClient&) = delete;

    static constexpr const char* kPuuid = "0f3c1d2e-aaaa-4bbb-8ccc-123456789abc";

    uint16_t port() const { return m_site.port(); }
    std::filesystem::path lockfile() const;
    // Rewrites the lockfile with a new password (and the same port); the old one stops working.
    void set_password(std::string password);
    // Writes any lockfile text (for broken files); the password checked stays as it was.
    void write_lockfile_text(const std::string& text);

    // The decoded "private" objects of the user's own VALORANT presence, served one per request of
    // the presence list, the last one repeated. The list also holds a friend's VALORANT presence
    // and the user's presence in another product, which must be ignored.
    void script_presences(std::vector<Json> private_objects);
    // How many presence lists have been served.
    size_t presence_reads() const;
    // Answers the presence list with this exact JSON text instead of the script.
    void set_presences_body(std::string body);

    void set_session_puuid(Json puuid);
    // The region the "valorant" product session's launch arguments name ("eu", "latam", ...).
    void set_region(std::string region);
    static constexpr const char* kAccessToken = "access-token-0123";
    static constexpr const char* kEntitlementsToken = "entitlements-jwt-4567";

    // Every request, in order, and those refused for a wrong or missing password.
    std::vector<FakeRequest> requests() const { return m_site.requests(); }
    size_t refused() const;

private:
    FakeReply answer(const FakeRequest& request, const std::string& path);

    std::filesystem::path m_local_app_data;
    mutable std::mutex m_mutex;
    std::string m_password;
    std::vector<Json> m_presences;
    size_t m_presence_reads = 0;
    std::string m_presences_body;
    Json m_puuid = kPuuid;
    std::string m_region = "eu";
    size_t m_refused = 0;
    // Last, so that it stops serving before the state its handlers use goes away.
    FakeSite m_site{FakeSite::Scheme::HttpsUntrusted};
};

// The Base64 "private" text of a decoded presence object.
std::string riot_presence_private(const Json& decoded);

}  // namespace quorrel::peers
