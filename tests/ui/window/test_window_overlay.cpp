// The Overlay page of the real program on a private X display, driven as a user drives it:
// xdotool clicks, xclip reads the clipboard, ImageMagick's import pictures the window and the
// program's own text-recognition mode reads the picture back. The website account talks to a
// local stand-in for the website through QUORREL_SITE.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <sstream>
#include <thread>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/fake_site.h"
#include "peers/http_client.h"
#include "peers/silent_listener.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "ui/icon.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = QUORREL_PROGRAM;
const char* kConfigPath = "/api/agent/config";

// One word the text recognition found, in window pixels.
struct SeenWord {
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
};

class WindowOverlay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_xvfb.ok()) << m_xvfb.error(); }

    Env env(const std::string& page, const std::optional<std::string>& site = std::nullopt) {
        return program_env(m_xvfb.name(), m_home.path(),
                           {{"QUORREL_DEMO", "1"}, {"QUORREL_SHOT", std::nullopt}, {"QUORREL_PAGE", page},
                            {"QUORREL_SITE", site.value_or("http://127.0.0.1:9")}});
    }

    void write_token(const std::string& token) {
        peers::write_file(m_home.path() / "config.json", "{\"accountToken\": \"" + token + "\"}");
    }

    Exit tool(const std::string& program, const std::vector<std::string>& args) {
        return run_program(program, args, {{"DISPLAY", m_xvfb.name()}}, 30s);
    }

    std::string window_id() {
        std::string id;
        peers::wait_until(
            [&] {
                Exit found = tool("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Quorrel Desktop$"});
                std::istringstream lines(found.out);
                std::getline(lines, id);
                return found.code == 0 && !id.empty();
            },
            60s);
        return id;
    }

    std::optional<RgbaImage> picture(const std::string& id, std::string* png = nullptr) {
        Exit shot = tool("/usr/bin/import", {"-window", id, "png:-"});
        if (shot.code != 0) return std::nullopt;
        auto image = decode_png_rgba(reinterpret_cast<const unsigned char*>(shot.out.data()), shot.out.size());
        if (!image) return std::nullopt;
        if (png != nullptr) *png = shot.out;
        return *image;
    }

    // The words the window shows now, read by the program's text-recognition mode.
    std::vector<SeenWord> words(const std::string& id) {
        std::string png;
        if (!picture(id, &png)) return {};
        const auto file = m_out.path() / "window.png";
        peers::write_file(file, png);
        Exit read = run_program(kProgram, {"--ocr", file.string()}, {{"DISPLAY", std::nullopt}}, 60s);
        std::vector<SeenWord> seen;
        std::istringstream lines(read.out);
        SeenWord word;
        while (lines >> word.x >> word.y >> word.width >> word.height && std::getline(lines >> std::ws, word.text))
            seen.push_back(word);
        return seen;
    }

    static std::string joined(const std::vector<SeenWord>& seen) {
        std::string text;
        for (const SeenWord& word : seen) text += word.text + " ";
        return text;
    }

    // Waits until the window shows every one of `wanted` among its words; the words last seen.
    bool shows_words(const std::string& id, const std::vector<std::string>& wanted, std::vector<SeenWord>* last = nullptr,
                     std::chrono::milliseconds limit = 60s) {
        std::vector<SeenWord> seen;
        bool found = peers::wait_until(
            [&] {
                seen = words(id);
                std::string text = joined(seen);
                for (const std::string& w : wanted)
                    if (text.find(w) == std::string::npos) return false;
                return true;
            },
            limit);
        if (last != nullptr) *last = seen;
        if (!found) ADD_FAILURE() << "the window shows: " << joined(seen);
        return found;
    }

    static std::optional<SeenWord> find_word(const std::vector<SeenWord>& seen, const std::string& text,
                                             size_t nth = 0) {
        for (const SeenWord& word : seen)
            if (word.text == text && nth-- == 0) return word;
        return std::nullopt;
    }

    void click(const std::string& id, int x, int y) {
        Exit moved = tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        ASSERT_EQ(moved.code, 0) << moved.err;
        std::this_thread::sleep_for(300ms);  // a frame sees the pointer over the target first
        Exit clicked = tool("/usr/bin/xdotool", {"click", "1"});
        ASSERT_EQ(clicked.code, 0) << clicked.err;
    }

    void click_word(const std::string& id, const SeenWord& word) {
        click(id, word.x + word.width / 2, word.y + word.height / 2);
    }

    std::string clipboard_after(const std::string& before) {
        std::string copied = before;
        peers::wait_until(
            [&] {
                copied = tool("/usr/bin/xclip", {"-o", "-selection", "clipboard"}).out;
                return !copied.empty() && copied != before;
            },
            30s);
        return copied;
    }

    // The rows of column x (from y0 down) whose pixel has this colour, grouped in runs: the first
    // row of each run.
    static std::vector<int> runs_of(const RgbaImage& image, int x, int y0, std::array<int, 3> rgb) {
        std::vector<int> starts;
        bool inside = false;
        for (int y = y0; y < image.height; ++y) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
            bool hit = p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
            if (hit && !inside) starts.push_back(y);
            inside = hit;
        }
        return starts;
    }

    peers::XvfbDisplay m_xvfb;
    peers::TempFolder m_home{"home"};
    peers::TempFolder m_out{"out"};
};

}  // namespace

TEST_F(WindowOverlay, BothCopyButtonsPutThisRunsLinksOnTheClipboard) {
    const uint16_t port = peers::free_port();
    Program program(kProgram, {"--port", std::to_string(port)}, env("overlay"));
    const std::string id = window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    std::vector<SeenWord> seen;
    ASSERT_TRUE(shows_words(id, {"COPY", "Live event stream"}, &seen));
    auto first = find_word(seen, "COPY", 0), second = find_word(seen, "COPY", 1);
    ASSERT_TRUE(first && second) << joined(seen);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    click_word(id, *first);
    EXPECT_EQ(clipboard_after(""), base + "/feed.json");
    click_word(id, *second);
    EXPECT_EQ(clipboard_after(base + "/feed.json"), base + "/events");
    EXPECT_TRUE(shows_words(id, {"Copied", "clipboard"}));

    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowOverlay, WithThePortTakenTheLinksCardSaysWhy) {
    peers::SilentListener taken;  // something else holds the port
    Program program(kProgram, {"--port", std::to_string(taken.port())}, env("overlay"));
    const std::string id = window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    std::vector<SeenWord> seen;
    EXPECT_TRUE(shows_words(id, {"local server did not start", "Change the port in Settings."}, &seen));
    // Its icon is tinted with the palette's error colour, right of the card's inner edge.
    auto image = picture(id);
    ASSERT_TRUE(image);
    auto change = find_word(seen, "The");
    ASSERT_TRUE(change);
    bool red = false;
    for (int y = change->y - 4; y < change->y + change->height + 4; ++y)
        for (int x = change->x - 26; x < change->x - 2; ++x) {
            const uint8_t* p = &image->pixels[(size_t(y) * image->width + x) * 4];
            if (p[0] > 200 && p[1] < 120 && p[2] < 140) red = true;
        }
    EXPECT_TRUE(red) << "the circle-x icon in red before the text";
    stop_program(program);
}

TEST_F(WindowOverlay, ATokenLoadsOnceWhenTheOverlayPageShowsAndNeverFromSettings) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_json(kConfigPath, R"({"params": {"size": "130", "style": "holo", "layout": "hud", "pos": "tl"}})");
    write_token("tok-start");
    Program program(kProgram, {"--port", "0"}, env("settings", site.base_url()));
    const std::string id = window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    ASSERT_TRUE(shows_words(id, {"SETTINGS"}));
    EXPECT_EQ(site.count(kConfigPath), 0u) << "the Settings page loads nothing";

    click(id, 120, 80 + 4 * 48 + 22);  // the Overlay row of the side bar
    ASSERT_TRUE(peers::wait_until([&] { return site.count(kConfigPath) >= 1; }, 30s));
    EXPECT_TRUE(shows_words(id, {"Holo", "HUD", "Top left", "130%"}));
    auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-start");
    stop_program(program);
}

TEST_F(WindowOverlay, AFailedLoadShowsItsTextAndOnlyTryAgainLoadsAgain) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_json(kConfigPath, R"({"error": "down"})", 500);
    write_token("tok");
    Program program(kProgram, {"--port", "0"}, env("overlay", site.base_url()));
    const std::string id = window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    std::vector<SeenWord> seen;
    ASSERT_TRUE(shows_words(id, {"answered HTTP 500", "TRY", "AGAIN"}, &seen));
    // The window keeps drawing (the text was read from two pictures) and loads nothing more.
    ASSERT_TRUE(shows_words(id, {"answered HTTP 500"}, &seen));
    EXPECT_EQ(site.count(kConfigPath), 1u);

    site.set_json(kConfigPath, R"({"params": {"style": "comic"}})");
    auto again = find_word(seen, "TRY");
    ASSERT_TRUE(again);
    click_word(id, *again);
    EXPECT_TRUE(shows_words(id, {"Comic", "RELOAD"}));
    EXPECT_EQ(site.count(kConfigPath), 2u);
    stop_program(program);
}

TEST_F(WindowOverlay, ConnectStoresTheTrimmedTokenAndDisconnectEmptiesIt) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_json(kConfigPath, R"({"params": {}})");
    Program program(kProgram, {"--port", "0"}, env("overlay", site.base_url()));
    const std::string id = window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    std::vector<SeenWord> seen;
    ASSERT_TRUE(shows_words(id, {"Agent", "token", "CONNECT"}, &seen));
    auto field = find_word(seen, "Agent");
    ASSERT_TRUE(field);
    click_word(id, *field);
    Exit typed = tool("/usr/bin/xdotool", {"type", "--delay", "50", "  tok-typed \t"});
    ASSERT_EQ(typed.code, 0) << typed.err;
    ASSERT_TRUE(shows_words(id, {"CONNECT"}, &seen));
    auto connect = find_word(seen, "CONNECT");
    ASSERT_TRUE(connect);
    click_word(id, *connect);
    ASSERT_TRUE(peers::wait_until([&] { return site.count(kConfigPath) == 1; }, 30s));
    EXPECT_EQ(site.requests()[0].header("Authorization"), "Bearer tok-typed");
    auto config = json_parse(peers::read_whole_file(m_home.path() / "config.json"));
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["accountToken"], "tok-typed");

    ASSERT_TRUE(shows_words(id, {"DISCONNECT", "Classic"}, &seen));
    auto disconnect = find_word(seen, "DISCONNECT");
    ASSERT_TRUE(disconnect);
    click_word(id, *disconnect);
    EXPECT_TRUE(shows_words(id, {"Agent", "CONNECT"}));
    config = json_parse(peers::read_whole_file(m_home.path() / "config.json"));
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["accountToken"], "");
    stop_program(program);
}
