// Quitting the program while an automation waits on OBS: once the program begins to quit, no
// automation action starts. The scene switch in flight ends without a failure line, the rest of its
// rule (a webhook, a counter) does not run, and the events waiting behind it are dropped, so OBS is
// asked nothing more, no webhook goes out and no counter of theirs is written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/program_test.h"
#include "peers/fake_obs_server.h"
#include "peers/silent_listener.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "util/json.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class AutomationsQuit : public ProgramSuite {
protected:
    AutomationsQuit() : ProgramSuite("automations-quit") {}

    // The statistic's value on the feed; -1 while it has none.
    int64_t stat(const std::string& name) {
        Json stats = feed()["stats"];
        const Json* value = stats.is_object() ? json_find(stats, name) : nullptr;
        return value != nullptr && value->is_number() ? value->get<int64_t>() : -1;
    }
};

size_t scene_switches(const FakeObsServer& obs) {
    size_t n = 0;
    for (const Json& request : obs.requests()) n += request.value("requestType", "") == "SetCurrentProgramScene";
    return n;
}

// Whether the proxy has been asked for a tunnel to `target` ("192.0.2.1:443").
bool tunnel_asked(const peers::SilentListener& proxy, const std::string& target) {
    for (const auto& bytes : proxy.received())
        if (bytes.find("CONNECT " + target + " ") != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(AutomationsQuit, SigtermWhileAnActionWaitsOnObsStartsNoOtherAction) {
    FakeObsServer obs;
    FakeObsAnswer never;
    never.reply = false;
    obs.answer("SetCurrentProgramScene", never);
    peers::SilentListener proxy;  // every HTTPS request's CONNECT, the webhook's included, comes here

    const fs::path log = m_root / "game.log";
    peers::write_file(log, "");
    const Json logrules{{"enabled", true},
                        {"file", log.string()},
                        {"rules", Json::array({Json{{"regex", "^kill$"}, {"type", "kill"}, {"stat", "seen"}}})}};
    const Json automations{{"enabled", true},
                           {"rules", Json::parse(R"([{"when":"kill","do":[{"type":"obs.scene","scene":"Cam"},
            {"type":"webhook","url":"https://192.0.2.1/hook"},{"type":"counter","name":"kills"}]}])")}};
    start_program(Json{{"logrules", logrules}, {"automations", automations}},
                  Env{{"https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())},
                      {"HTTPS_PROXY", std::nullopt},
                      {"no_proxy", std::nullopt},
                      {"NO_PROXY", std::nullopt}},
                  false, Json{{"enabled", true}, {"url", obs.url()}, {"password", ""}});
    ASSERT_TRUE(obs.wait_identified(1, 60s)) << m_program->err_so_far();

    // The log plugin enters its log at the end when it starts, and nothing tells from outside when
    // that was: a kill a quarter second until the first one sets off the scene switch.
    for (int attempt = 0; attempt < 240 && scene_switches(obs) == 0; ++attempt) {
        peers::append_file(log, "kill\n");
        peers::wait_until([&] { return scene_switches(obs) > 0; }, 250ms);
    }
    ASSERT_EQ(scene_switches(obs), 1u) << m_program->err_so_far();
    // Two hundred more kills wait behind it.
    std::string backlog;
    for (int i = 0; i < 200; ++i) backlog += "kill\n";
    peers::append_file(log, backlog);
    ASSERT_TRUE(peers::wait_until([&] { return stat("seen") >= 201; }, 30s)) << json_dump(feed());

    const auto signalled = Clock::now();
    Exit exit = stop_program(*m_program);
    const auto took = Clock::now() - signalled;
    m_program.reset();
    EXPECT_EQ(exit.code, 0) << exit.err;
    // Not the 8 s the scene switch could wait for OBS.
    EXPECT_LT(took, 6s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(exit.err.find("OBS is not connected"), std::string::npos) << exit.err;
    EXPECT_EQ(exit.err.find("[automations] ERROR"), std::string::npos) << exit.err;
    EXPECT_FALSE(tunnel_asked(proxy, "192.0.2.1:443"));
    EXPECT_EQ(scene_switches(obs), 1u);
    EXPECT_FALSE(fs::exists(m_config / "automations-counters.json"));
}
