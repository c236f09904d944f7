// The OBS client against a real OBS Studio (Debian's obs-studio, which ships the obs-websocket 5
// server), started headless on its own Xvfb display with a fresh home folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "obs/obs_client.h"
#include "obs_test_support.h"
#include "peers/child_process.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/xvfb_display.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using peers::TempFolder;

std::string tail_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

TEST(ObsRealStudio, IdentifiesAnswersAndRejectsAWrongPassword) {
    if (!std::filesystem::exists("/usr/bin/obs")) GTEST_SKIP() << "OBS Studio is not installed";
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";

    TempFolder home;
    const uint16_t port = peers::free_port();
    const std::string password = "quorrel-test-password";
    std::filesystem::create_directories(home.path() / ".config" / "obs-studio");
    {
        std::ofstream ini(home.path() / ".config" / "obs-studio" / "global.ini");
        ini << "[General]\nFirstRun=true\n\n[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort=" << port
            << "\nAuthRequired=true\nServerPassword=" << password << "\nAlertsEnabled=false\n";
    }
    const auto obs_log = home.path() / "obs-output.log";

    // Declared in this order so that OBS is stopped before its display, and both before the
    // folder goes, however the test ends.
    peers::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    // The environment goes through env(1): OBS reads its settings from this home folder only.
    std::unique_ptr<peers::ChildProcess> obs = peers::ChildProcess::start(
        "/usr/bin/env",
        {"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home.path() / ".config").string(),
         "DISPLAY=" + xvfb.name(), "LIBGL_ALWAYS_SOFTWARE=1", "/usr/bin/obs", "--minimize-to-tray",
         "--disable-shutdown-check", "--multi"},
        obs_log.string());
    ASSERT_TRUE(obs != nullptr);

    bool listening = wait_until(
        [&] { return peers::port_open(port) || !obs->running(); }, 30s) && obs->running();
    ASSERT_TRUE(listening) << "OBS did not open its WebSocket port; its output:\n" << tail_of(obs_log);

    const std::string url = "ws://127.0.0.1:" + std::to_string(port);
    {
        TestObsClient client(url, password);
        ASSERT_TRUE(wait_connected(client, 15s)) << obs_status(client).error << "\n" << tail_of(obs_log);
        ObsRequestReply scene = obs_request(client, "GetCurrentProgramScene", Json());
        ASSERT_TRUE(scene.ok()) << scene.error();
        EXPECT_EQ(scene->value("currentProgramSceneName", ""), "Scene") << json_dump(scene.value());
        // obs-websocket 5.1 does not know this request; the failure comes back as a text.
        ObsRequestReply unknown = obs_request(client, "CreateRecordChapter", Json::object());
        EXPECT_FALSE(unknown.ok());
        EXPECT_FALSE(unknown.error().empty());
    }
    {
        TestObsClient client(url, "not-the-password");
        ASSERT_TRUE(wait_error(client, 15s));
        EXPECT_EQ(obs_status(client).error,
                  "OBS rejected the password: copy it from OBS (Tools \xE2\x80\xBA WebSocket Server Settings "
                  "\xE2\x80\xBA Show Connect Info) into Settings");
    }
    obs->stop();
    xvfb.stop();
}

}  // namespace
}  // namespace quorrel
