// The OBS client against a real OBS Studio (Debian's obs-studio, which ships the obs-websocket 5
// server), started headless on its own Xvfb display with a fresh home folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "obs/obs_client.h"
#include "obs_test_support.h"
#include "peers/real_obs.h"
#include "peers/xvfb_display.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;

TEST(ObsRealStudio, IdentifiesAnswersAndRejectsAWrongPassword) {
    if (!peers::RealObsStudio::installed()) GTEST_SKIP() << "OBS Studio is not installed";
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";

    // Declared in this order so that OBS is stopped before its display, however the test ends.
    peers::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    peers::RealObsStudio studio(xvfb.name());
    ASSERT_TRUE(studio.ok()) << "OBS did not open its WebSocket port; its output:\n" << studio.log_tail();
    const std::string& password = studio.password();

    const std::string url = studio.url();
    {
        TestObsClient client(url, password);
        ASSERT_TRUE(wait_connected(client, 15s)) << obs_status(client).error << "\n" << studio.log_tail();
        ObsRequestReply scene = obs_request(client, "GetCurrentProgramScene", Json());
        ASSERT_TRUE(scene.ok()) << scene.error();
        EXPECT_EQ(scene->value("currentProgramSceneName", ""), "Scene") << json_dump(scene.value());
        // A switch to a scene OBS does not have fails with OBS's own comment, the text the automations'
        // status line shows (their tests have the fake OBS answer the same way).
        ObsRequestReply missing = obs_request(client, "SetCurrentProgramScene", Json{{"sceneName", "Kill cam"}});
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error(), "No source was found by the name of `Kill cam`.");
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
    studio.stop();
    xvfb.stop();
}

}  // namespace
}  // namespace quorrel
