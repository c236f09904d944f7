/*
 * Serves four Riot Client local API paths through a FakeSite with its own untrusted certificate,
 * and guards each one with the password that set_password writes into the lockfile. Every route
 * goes through answer, which checks Basic authorisation and builds the reply from the scripted
 * state under m_mutex. The setters can therefore run on the test thread while requests arrive.
 * Presence lists step through the script once per list served.
 */
#include "peers/fake_riot_client.h"

#include <fstream>

#include "util/base64.h"

namespace quorrel::peers {

namespace {

FakeReply json_reply(const Json& body) { return FakeReply(200, json_dump(body), {{"Content-Type", "application/json"}}); }

}  // namespace

std::string riot_presence_private(const Json& decoded) { return base64_encode(json_dump(decoded)); }

FakeRiotClient::FakeRiotClient(std::filesystem::path local_app_data, std::string password)
    : m_local_app_data(std::move(local_app_data)) {
    for (const char* path : {"/chat/v1/session", "/chat/v4/presences", "/entitlements/v1/token",
                             "/product-session/v1/external-sessions"}) {
        std::string p = path;
        // Each handler captures its own path, so the single answer method can tell the four routes
        // apart.
        m_site.set_handler(p, [this, p](const FakeRequest& request) { return answer(request, p); });
    }
    // The Config folder must exist before set_password writes the first lockfile into it.
    std::filesystem::create_directories(lockfile().parent_path());
    set_password(std::move(password));
}

FakeRiotClient::~FakeRiotClient() {
    std::error_code ignored;
    // Errors are ignored so that a lockfile already removed by a test cannot throw here; m_site is
    // destroyed after this body, so the server still answers for a moment with no lockfile.
    std::filesystem::remove(lockfile(), ignored);
}

std::filesystem::path FakeRiotClient::lockfile() const {
    return m_local_app_data / "Riot Games" / "Riot Client" / "Config" / "lockfile";
}

void FakeRiotClient::set_password(std::string password) {
    {
        std::lock_guard lock(m_mutex);
        m_password = password;
    }
    // The file is written outside the lock; its fields are colon-separated, with the site's port
    // third and the password fourth.
    write_lockfile_text("Riot Client:4242:" + std::to_string(port()) + ":" + password + ":https");
}

void FakeRiotClient::write_lockfile_text(const std::string& text) {
    // Written aside and renamed, so that a poll never reads half a file.
    auto temp = lockfile();
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(temp, lockfile());
}

void FakeRiotClient::script_presences(std::vector<Json> private_objects) {
    std::lock_guard lock(m_mutex);
    m_presences = std::move(private_objects);
    // Clearing the raw body hands the presence list back to the script.
    m_presences_body.clear();
}

size_t FakeRiotClient::presence_reads() const {
    std::lock_guard lock(m_mutex);
    return m_presence_reads;
}

void FakeRiotClient::set_presences_body(std::string body) {
    std::lock_guard lock(m_mutex);
    m_presences_body = std::move(body);
}

void FakeRiotClient::set_session_puuid(Json puuid) {
    std::lock_guard lock(m_mutex);
    m_puuid = std::move(puuid);
}

void FakeRiotClient::set_region(std::string region) {
    std::lock_guard lock(m_mutex);
    m_region = std::move(region);
}

size_t FakeRiotClient::refused() const {
    std::lock_guard lock(m_mutex);
    return m_refused;
}

FakeReply FakeRiotClient::answer(const FakeRequest& request, const std::string& path) {
    std::lock_guard lock(m_mutex);
    // The header must match exactly, and a failure returns before any path logic, so refused
    // requests never count as presence reads; FakeSite's own log still records them.
    if (request.header("Authorization") != "Basic " + base64_encode("riot:" + m_password)) {
        ++m_refused;
        return FakeReply(401, R"({"errorCode":"RPC_ERROR","httpStatus":401,"message":"Invalid authorization"})");
    }
    if (path == "/chat/v1/session") {
        return json_reply(Json{{"federated", true}, {"game_name", "Tester"}, {"game_tag", "EUW"}, {"loaded", true},
                               {"puuid", m_puuid}, {"state", "connected"}});
    }
    if (path == "/chat/v4/presences") {
        ++m_presence_reads;
        // A raw body set by set_presences_body wins over the script; the read is still counted.
        if (!m_presences_body.empty()) return FakeReply(200, m_presences_body);
        if (m_presences.empty()) return json_reply(Json{{"presences", Json::array()}});
        Json own = m_presences.front();
        // The front is removed only while more than one entry remains, so a script {A, B} serves
        // A, then B, then B again on every later read.
        if (m_presences.size() > 1) m_presences.erase(m_presences.begin());
        // The friend's entry is the user's own object plus an in-game state and a score, so only
        // its puuid tells the two apart.
        Json friend_presence = own;
        friend_presence["sessionLoopState"] = "INGAME";
        friend_presence["partyOwnerMatchScoreAllyTeam"] = 12;
        // The user's own VALORANT entry comes last, after a friend's entry and a league_of_legends
        // entry under kPuuid whose private text is not Base64; a non-string session puuid falls
        // back to kPuuid here.
        Json list = Json::array({
            Json{{"puuid", "11111111-2222-3333-4444-555555555555"}, {"product", "valorant"},
                 {"private", riot_presence_private(friend_presence)}},
            Json{{"puuid", kPuuid}, {"product", "league_of_legends"}, {"private", "not base64 at all"}},
            Json{{"puuid", m_puuid.is_string() ? m_puuid : Json(kPuuid)}, {"product", "valorant"},
                 {"private", riot_presence_private(own)}, {"state", "dnd"}},
        });
        return json_reply(Json{{"presences", list}});
    }
    if (path == "/entitlements/v1/token") {
        return json_reply(Json{{"accessToken", kAccessToken}, {"entitlements", Json::array()}, {"issuer", "https://entitlements.auth.riotgames.com"},
                               {"subject", kPuuid}, {"token", kEntitlementsToken}});
    }
    // Another product's session first: the plugin must pick VALORANT's.
    Json sessions = Json::object();
    sessions["host_app"] = Json{{"productId", "riot_client"},
                                {"launchConfiguration", Json{{"arguments", Json::array({"-ares-deployment=kr"})}}}};
    // The valorant arguments hold a non-string element, then a first -ares-deployment carrying
    // m_region, then a second one naming na.
    sessions["a1b2c3"] = Json{{"productId", "valorant"},
                              {"launchConfiguration",
                               Json{{"arguments", Json::array({7, "-ares-foo=1", "-ares-deployment=" + m_region,
                                                               "-ares-deployment=na"})}}}};
    return json_reply(sessions);
}

}  // namespace quorrel::peers
