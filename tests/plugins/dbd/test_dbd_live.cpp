// The Dead by Daylight plugin against a real window: a 1920 x 1080 test display on which feh shows
// composed pictures under the game's window class and title, the plugin capturing it, and the
// real feed server read over HTTP by an overlay's client. The sample-picture action runs through
// the real plugin host.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <chrono>
#include <thread>

#include "peers/child_process.h"
#include "peers/env_guard.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "platform/window_capture.h"
#include "plugins/dbd/dbd_pictures.h"
#include "plugins/dbd/dbd_plugin.h"
#include "plugins/dbd/sample_picture.h"
#include "plugins/host.h"
#include "server/local_server.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace dbd_test;

// The four perks killer_picture draws into slots 1 to 4. kBuildText is those names joined with " ·
// ", the text the build event must carry. kSummary is the text the scoreboard fixture must
// produce, both in the match.end event and in the "Last match" statistic.
const std::vector<std::string> kKillerBuild{"Barbecue & Chilli", "Hex: Ruin", "Pop Goes the Weasel", "Nowhere to Hide"};
const std::string kBuildText = "Barbecue & Chilli · Hex: Ruin · Pop Goes the Weasel · Nowhere to Hide";
const std::string kSummary = "You 32,104 · Survivors 12,000 / 9,870 / 21,455 / 7,002";

// Builds a frame the size of the test display on a dark grey ground, with perks at scale 1.0 so
// they sit at their reference positions. It adds hook marks where the killer's interface shows
// them and one portrait for each of the four survivors, where states[i] belongs to survivor i.
WindowPicture killer_picture(HookCounts hooks, SurvivorStates states) {
    WindowPicture picture = plain_picture(1920, 1080, {20, 20, 20});
    draw_perks(picture, kKillerBuild, 1.0f);
    draw_hook_marks(picture, DbdRole::Killer, hooks);
    for (int i = 0; i < 4; ++i) draw_survivor_state(picture, i, states[std::size_t(i)]);
    return picture;
}

// Copies an image file into a WindowPicture. pixConvertTo32 brings any source depth to 32 bits so
// pixGetRGBPixel can read it. Leptonica gives r, g, b, and they are stored in the picture's blue,
// green, red order. Both Pix objects are destroyed, so the returned picture owns its only copy of
// the pixels.
WindowPicture picture_of_file(const std::string& path) {
    Pix* pix = pixRead(path.c_str());
    Pix* rgb = pixConvertTo32(pix);
    WindowPicture picture = plain_picture(pixGetWidth(rgb), pixGetHeight(rgb));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(rgb, x, y, &r, &g, &b);
            set_pixel(picture, x, y, {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)});
        }
    }
    pixDestroy(&rgb);
    pixDestroy(&pix);
    return picture;
}

// A test display showing one picture file in a borderless feh window that reloads it every second.
class GameWindow {
public:
    // Runs feh with DISPLAY pointing at the test display, found through PATH. The title
    // "DeadByDaylight" and the given class are what the capture looks for, and the geometry covers
    // the whole 1920 x 1080 display. With --reload 1, feh rereads the file each second, so each
    // write_ppm changes what the plugin sees.
    GameWindow(const peers::XvfbDisplay& display, const std::filesystem::path& file, const std::string& window_class)
        : m_display(display.name()) {
        peers::ChildOptions options;
        options.search_path = true;
        options.env_changes = {{"DISPLAY", display.name()}};
        m_feh = peers::ChildProcess::start("feh",
                                           {"--class", window_class, "--title", "DeadByDaylight", "--borderless",
                                            "--geometry", "1920x1080+0+0", "--reload", "1", file.string()},
                                           options);
    }
    // Returns false at once if feh did not start. Otherwise it polls up to 30 s until a window
    // with this title and the given class can be captured on this display.
    bool shown(const std::string& window_class) const {
        return m_feh &&
               peers::wait_until(
                   [&] { return capture_window_picture_on(m_display, "DeadByDaylight", window_class).ok(); }, 30s);
    }

private:
    // Only the display's name is kept, so captures target this display whatever DISPLAY holds when
    // shown is called.
    std::string m_display;
    std::unique_ptr<peers::ChildProcess> m_feh;
};

// The message of the plugin's "dbd" status in a bus snapshot, or an empty string while the plugin
// has posted none.
std::string status_of(const Bus& bus) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find("dbd");
    return it == statuses.end() ? "" : it->second.message;
}

// The events of the stream, as "type|title|text" lines.
class EventStream {
public:
    // Sends GET /events and requires status 200 before reading server-sent events. The first
    // message is the feed document, and reading it here means later reads return only events.
    // open() stays false if connecting, the status or that first read fails.
    explicit EventStream(uint16_t port) : m_port(port) {
        m_connection = peers::RawHttpConnection::connect(port);
        if (!m_connection) return;
        m_connection->send(peers::raw_request("GET", "/events", {"Host: 127.0.0.1:" + std::to_string(port)}));
        auto head = m_connection->read_head();
        if (!head || head->status != 200) return;
        m_reader.emplace(*m_connection);
        m_open = next().has_value();  // the feed document comes first
    }
    bool open() const { return m_open; }

    // Skips messages with no "data: " field. It parses the text after the six characters of "data:
    // " up to the end of that line, so "event: e\ndata: {...}\n" parses "{...}". Returns nullopt
    // when the reader gives no message within `limit`.
    std::optional<Json> next(std::chrono::milliseconds limit = 60s) {
        while (auto message = m_reader->next_message(limit)) {
            auto at = message->find("data: ");
            if (at == std::string::npos) continue;
            return json_parse(message->substr(at + 6, message->find('\n', at) - at - 6));
        }
        return std::nullopt;
    }
    // Reads events until one whose line is `wanted`; every line read is kept.
    bool until(const std::string& wanted, std::chrono::milliseconds limit = 90s) {
        // One deadline covers the whole wait, and each read gets only the time that remains.
        // Events from other sources are skipped without being recorded. A line is type|title, with
        // |text added when the event has a text.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = next(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!event) return false;
            if ((*event)["source"] != "dbd") continue;
            std::string line = (*event)["type"].get<std::string>() + "|" + (*event)["title"].get<std::string>();
            if (event->contains("text")) line += "|" + (*event)["text"].get<std::string>();
            lines.push_back(line);
            if (line == wanted) return true;
        }
        return false;
    }
    // Grows across calls to until and is cleared only by the caller, so a test can compare every
    // dbd event seen since then.
    std::vector<std::string> lines;

private:
    uint16_t m_port;
    std::unique_ptr<peers::RawHttpConnection> m_connection;
    std::optional<peers::SseReader> m_reader;
    bool m_open = false;
};

// The "stats" object of /feed.json. It returns a null Json on a non-200 reply or a body that does
// not parse, which equals none of the expected objects, so the polls below simply try again.
Json feed_stats(uint16_t port) {
    auto reply = peers::http_exchange(
        port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1:" + std::to_string(port)}));
    if (!reply || reply->status != 200) return nullptr;
    auto feed = json_parse(reply->body);
    return feed ? (*feed)["stats"] : Json(nullptr);
}

// The steps depend on order. The display and the black screen file exist before feh starts, and
// the event stream is open before the plugin starts, so no event is missed. The DISPLAY guard puts
// the variable back when the test ends.
TEST(DbdLive, MatchesReadFromTheWindowReachTheFeed) {
    using S = SurvivorState;
    peers::XvfbDisplay display(1920, 1080);
    ASSERT_TRUE(display.ok()) << display.error();
    peers::EnvGuard display_variable("DISPLAY");
    display_variable.set(display.name().c_str());
    peers::TempFolder folder("dbd-live");
    const auto screen = folder / "screen.ppm";
    write_ppm(plain_picture(1920, 1080), screen);

    Bus bus = bus_new();
    FeedServerOptions options;
    // Port 0 lets the server choose a free port, which is then read back for the clients.
    options.port = 0;
    auto server = start_feed_server(bus, options);
    ASSERT_TRUE(server.ok()) << server.error();
    const uint16_t port = (*server)->port();
    EventStream events(port);
    ASSERT_TRUE(events.open());

    PluginContext context{folder.path(),
                          Json{{"enabled", true}, {"allowed", true}},
                          plugin_settings_disabled(),
                          "dbd",
                          bus,
                          ObsClient(),
                          SettingsHandle{"dbd", ConfigStore(folder.path(), Config{})},
                          ActionRegistry()};
    auto stop = dbd_start(context, DbdReaderOptions{1});
    ASSERT_TRUE(stop.ok()) << stop.error();
    // The status is set as soon as dbd_start returns, and it must still hold while no window
    // exists.
    EXPECT_EQ(status_of(bus), "waiting for the game");
    EXPECT_TRUE(peers::wait_until([&] { return status_of(bus) == "waiting for the game"; }, 5s));

    GameWindow window(display, screen, "UnrealWindow");
    ASSERT_TRUE(window.shown("UnrealWindow"));
    // Once the window can be captured, the plugin moves from waiting for the game to watching for
    // a match.
    EXPECT_TRUE(peers::wait_until([&] { return status_of(bus) == "watching for a match"; }, 30s)) << status_of(bus);

    const SurvivorStates healthy{S::Healthy, S::Healthy, S::Healthy, S::Healthy};
    // Survivor 1 hooked once in a killer build. The title uses the killer's wording, and "1 of 8"
    // counts every hook of the match so far.
    write_ppm(killer_picture({1, 0, 0, 0}, healthy), screen);
    ASSERT_TRUE(events.until("objective|Hooked survivor 1|First hook · 1 of 8 this match"));
    EXPECT_EQ(status_of(bus), "in a match, 4 of 4 perks read");
    Json stats;
    // Polls until the stats include survivors. The expected Hooks value lists each survivor's
    // count followed by their total in parentheses. Matches is still 0 because none has ended.
    EXPECT_TRUE(peers::wait_until([&] { return (stats = feed_stats(port)).contains("Survivors"); }, 30s));
    EXPECT_EQ(json_dump(stats), json_dump(Json::parse(R"j({"Role":"Killer","Perk 1":"Barbecue & Chilli",
        "Perk 2":"Hex: Ruin","Perk 3":"Pop Goes the Weasel","Perk 4":"Nowhere to Hide","Hooks":"1 · 0 · 0 · 0 (1)",
        "Survivors":"Healthy · Healthy · Healthy · Healthy","Matches":0})j")));

    write_ppm(killer_picture({1, 0, 0, 0}, {S::Healthy, S::Down, S::Healthy, S::Healthy}), screen);
    ASSERT_TRUE(events.until("objective|Survivor 2 is down"));

    // The scoreboard fixture, loaded into a picture and shown, ends the match and gives the
    // summary.
    write_ppm(picture_of_file(std::string(quorrel::build_paths::dbd_fixtures) + "/scoreboard.png"), screen);
    ASSERT_TRUE(events.until("match.end|Match over|" + kSummary));
    EXPECT_TRUE(peers::wait_until([&] { return status_of(bus) == "watching for a match"; }, 30s));
    EXPECT_TRUE(peers::wait_until(
        [&] {
            // After the match ends only two statistics remain: the last match's summary and the
            // number of ended matches.
            return feed_stats(port) == Json{{"Last match", kSummary}, {"Matches", 1}};
        },
        30s))
        << json_dump(feed_stats(port));
    // The whole sequence, including start and build: until waited only for the hook event, yet
    // recorded every dbd line before it.
    EXPECT_EQ(events.lines, (std::vector<std::string>{
                                "match.start|Match started",
                                "build|Build|" + kBuildText,
                                "objective|Hooked survivor 1|First hook · 1 of 8 this match",
                                "objective|Survivor 2 is down",
                                "match.end|Match over|" + kSummary,
                            }));

    // A match whose scoreboard never shows ends on the twentieth picture without perks.
    events.lines.clear();
    // The second match gets its build, then a black screen with no perks. Ending it takes twenty
    // perkless pictures delivered through feh's reload, which is why the wait is longer. This
    // match.end has no text, and "Last match" keeps the first match's summary while Matches
    // becomes 2.
    write_ppm(killer_picture({0, 0, 0, 0}, healthy), screen);
    ASSERT_TRUE(events.until("build|Build|" + kBuildText));
    write_ppm(plain_picture(1920, 1080), screen);
    ASSERT_TRUE(events.until("match.end|Match over", 120s));
    EXPECT_EQ(events.lines, (std::vector<std::string>{"match.start|Match started", "build|Build|" + kBuildText,
                                                      "match.end|Match over"}));
    EXPECT_TRUE(peers::wait_until(
        [&] {
            return feed_stats(port) == Json{{"Last match", kSummary}, {"Matches", 2}};
        },
        30s))
        << json_dump(feed_stats(port));

    (*stop)();
    (*server)->stop();
}

// The plugin host with only the Dead by Daylight plugin, turned on and allowed.
struct HostWithDbd {
    // A config that enables and allows only dbd. The plugin is started by name, and the destructor
    // shuts the host down before the bus member is destroyed.
    explicit HostWithDbd(const std::filesystem::path& folder) {
        Config config;
        config.plugins = Json{{"dbd", {{"enabled", true}, {"allowed", true}}}};
        host = plugin_host_new({std::make_shared<DbdPlugin>()}, bus, ObsClient{}, ConfigStore(folder, config));
        plugin_host_start(host, "dbd");
    }
    ~HostWithDbd() { plugin_host_shutdown(host); }
    Bus bus = bus_new();
    PluginHost host;
};

// The shown frame has hook counts {1, 2, 0, 0} and value-initialised survivor states, and it is
// kept so the saved file can be checked pixel by pixel.
TEST(DbdSample, SavesTheWindowAsABmpTenSecondsLater) {
    peers::XvfbDisplay display(1920, 1080);
    ASSERT_TRUE(display.ok()) << display.error();
    peers::EnvGuard display_variable("DISPLAY");
    display_variable.set(display.name().c_str());
    peers::TempFolder folder("dbd-sample");
    WindowPicture shown = killer_picture({1, 2, 0, 0}, {});
    write_ppm(shown, folder / "screen.ppm");
    // Under Proton the window's class is the Steam application's.
    GameWindow window(display, folder / "screen.ppm", "steam_app_381210");
    ASSERT_TRUE(window.shown("steam_app_381210"));

    HostWithDbd running(folder.path());
    ASSERT_TRUE(plugin_host_is_running(running.host, "dbd"));
    EXPECT_EQ(plugin_host_action_names(running.host, "dbd"), std::vector<std::string>{kDbdSampleActionName});
    // The action must take at least ten seconds before it returns.
    const auto started = std::chrono::steady_clock::now();
    Result<Json> saved = plugin_host_run_action(running.host, "dbd", kDbdSampleActionName, Json::object());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_TRUE(saved.ok()) << saved.error();

    // Exactly one saved file with this prefix. screen.ppm lives in the same folder but does not
    // match the prefix.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("dbd-sample-")) files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(*saved, Json("Saved " + files[0].string()));
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.ends_with(".bmp"));
    const std::string bytes = peers::read_whole_file(files[0]);
    // A 54-byte header plus 1920 x 1080 pixels of 4 bytes each: 54 + 8,294,400 = 8,294,454.
    ASSERT_EQ(bytes.size(), 8294454u);
    std::int32_t height = 0;
    // In a BMP with the usual 40-byte info header, offset 22 holds the height. A negative height
    // means the rows are stored top-down, so row y starts at 54 + y x 1920 x 4.
    std::memcpy(&height, bytes.data() + 22, 4);
    EXPECT_EQ(height, -1080);
    int wrong = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            // Each pixel is checked on its first three bytes, blue, green and red; the fourth byte
            // is not compared.
            const char* p = bytes.data() + 54 + (std::size_t(y) * 1920 + std::size_t(x)) * 4;
            const Bgr want = pixel(shown, x, y);
            if (std::uint8_t(p[0]) != want.blue || std::uint8_t(p[1]) != want.green || std::uint8_t(p[2]) != want.red)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// With no window to capture, the action still waits its ten seconds, then fails with this message
// and writes no file into the folder.
TEST(DbdSample, WithoutTheWindowItFailsAfterTenSecondsAndWritesNothing) {
    peers::XvfbDisplay display(1920, 1080);
    ASSERT_TRUE(display.ok()) << display.error();
    peers::EnvGuard display_variable("DISPLAY");
    display_variable.set(display.name().c_str());
    peers::TempFolder folder("dbd-sample");
    HostWithDbd running(folder.path());
    const auto started = std::chrono::steady_clock::now();
    Result<Json> saved = plugin_host_run_action(running.host, "dbd", kDbdSampleActionName, Json::object());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Dead by Daylight is not open (or is minimised)");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace quorrel
