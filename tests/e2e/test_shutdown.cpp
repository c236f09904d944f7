// The program shuts down in order and at once while every peer it talks to holds on: overlays on
// /events, an OBS that accepts the connection and never answers, a webhook that never answers.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "e2e/program.h"
#include "peers/child_process.h"
#include "peers/http_client.h"
#include "peers/silent_listener.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kProgram = quorrel::build_paths::program;

// Whether the proxy has been asked for a tunnel to `target` ("192.0.2.1:443").
bool tunnel_asked(const peers::SilentListener& proxy, const std::string& target) {
    for (const auto& bytes : proxy.received())
        if (bytes.rfind("CONNECT " + target + " ", 0) == 0) return true;
    return false;
}

// A program that game detection finds: a copy of sleep under a name the user's games.json lists.
std::unique_ptr<peers::ChildProcess> start_fake_game(const std::filesystem::path& folder) {
    auto game = folder / "quorrel-e2e-game";
    std::filesystem::copy_file("/bin/sleep", game);
    return peers::ChildProcess::start(game.string(), {"120"});
}

}  // namespace

TEST(Shutdown, SigtermEndsAtOnceWhileEveryPeerHoldsOn) {
    peers::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    peers::TempFolder home("shutdown-home");
    peers::TempFolder config("shutdown-config");
    peers::SilentListener obs;    // takes the connection, never sends Hello
    peers::SilentListener proxy;  // takes every HTTPS request's CONNECT, never answers
    uint16_t port = peers::free_port();

    // Detection finds the fake game and publishes "game.start"; the rule posts a webhook.
    std::ofstream(config / "games.json") << R"({"quorrel-e2e-game": "E2E Game"})";
    std::ofstream(config / "config.json") << R"({"port": )" << port << R"(,
        "obs": {"enabled": true, "url": "ws://127.0.0.1:)"
                                          << obs.port() << R"(", "password": ""},
        "plugins": {"automations": {"rules": [
            {"when": "game.start", "do": [{"type": "webhook", "url": "https://192.0.2.1/hook"}]}]}}})";
    auto game = start_fake_game(home.path());
    ASSERT_TRUE(game);

    Program program(kProgram, {},
                    {{"DISPLAY", xvfb.name()},
                     {"HOME", home.path().string()},
                     {"QUORREL_HOME", config.path().string()},
                     {"QUORREL_DEMO", std::nullopt},
                     {"QUORREL_UPDATED", std::nullopt},
                     {"LIBGL_ALWAYS_SOFTWARE", "1"},
                     {"https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())},
                     {"HTTPS_PROXY", std::nullopt},
                     {"no_proxy", std::nullopt},
                     {"NO_PROXY", std::nullopt}});
    ASSERT_TRUE(peers::wait_until([&] { return peers::process_listens_on(program.pid(), port); }, 60s)) << program.err_so_far();

    std::vector<std::unique_ptr<peers::RawHttpConnection>> overlays;
    for (int i = 0; i < 100; ++i) {
        auto overlay = peers::RawHttpConnection::connect(port);
        ASSERT_TRUE(overlay) << i;
        ASSERT_TRUE(overlay->send(peers::raw_request("GET", "/events", {"Host: 127.0.0.1:" + std::to_string(port)})));
        auto head = overlay->read_head();
        ASSERT_TRUE(head) << i;
        ASSERT_EQ(head->status, 200u);
        overlays.push_back(std::move(overlay));
    }
    ASSERT_TRUE(obs.wait_accepted(1, 30s)) << program.err_so_far();
    // The webhook is waiting (the start-up update check may be waiting on the proxy too).
    ASSERT_TRUE(peers::wait_until([&] { return tunnel_asked(proxy, "192.0.2.1:443"); }, 30s)) << program.err_so_far();

    auto signalled = Clock::now();
    program.signal(SIGTERM);
    Exit exit = program.wait(30s);
    auto took = Clock::now() - signalled;
    EXPECT_EQ(exit.code, 0) << exit.err;
    // Each peer alone would hold a waiting shutdown for seconds (the webhook and the OBS handshake
    // have 5 s limits); an orderly shutdown cuts them all short.
    EXPECT_LT(took, 4s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(exit.err.find("Sanitizer"), std::string::npos) << exit.err;
    EXPECT_EQ(exit.err.find("runtime error"), std::string::npos) << exit.err;
}
