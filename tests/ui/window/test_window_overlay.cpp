// The Overlay page of the real program on a private X display, driven as a user drives it:
// xdotool clicks, xclip reads the clipboard, ImageMagick's import pictures the window and the
// program's own text-recognition mode reads the picture back. The website account talks to a
// local stand-in for the website through QUORREL_SITE.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <mutex>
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
#include "ui/window/display_driver.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;
const char* kConfigPath = "/api/agent/config";
constexpr std::array<int, 3> kRaised{31, 21, 56}, kAccent{255, 46, 136};
// The page's cards start 28 + 18 right of the side bar (248); their buttons and fields sit at
// that inner edge, the Copy buttons at the inner right edge of the 1280-wide window.
constexpr int kInnerLeft = 248 + 28 + 18 + 3;
constexpr int kCopyColumn = 1280 - 28 - 18 - 4;
constexpr int kBelowTopBar = 100;

struct Spot {
    int x = 0, y = 0;
    bool operator==(const Spot&) const = default;
};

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

    // The words the window shows now, read by the program's text-recognition mode from the
    // picture enlarged twice, grey and inverted (the small light-on-dark text needs it), in window
    // pixels.
    std::vector<SeenWord> words(const std::string& id) {
        const auto file = m_out.path() / "window.png";
        const auto enlarged = m_out.path() / "enlarged.png";
        if (!m_screen.picture(id, file)) return {};
        Exit convert = run_program("/usr/bin/convert",
                                   {file.string(), "-resize", "200%", "-colorspace", "Gray", "-negate", enlarged.string()},
                                   {}, 60s);
        if (convert.code != 0) return {};
        Exit read = run_program(kProgram, {"--ocr", enlarged.string()}, {{"DISPLAY", std::nullopt}}, 60s);
        std::vector<SeenWord> seen;
        std::istringstream lines(read.out);
        SeenWord word;
        while (lines >> word.x >> word.y >> word.width >> word.height && std::getline(lines >> std::ws, word.text)) {
            word.x /= 2, word.y /= 2, word.width /= 2, word.height /= 2;
            seen.push_back(word);
        }
        return seen;
    }

    static std::string joined(const std::vector<SeenWord>& seen) {
        std::string text;
        for (const SeenWord& word : seen) text += word.text + " ";
        return text;
    }

    // Whether `read` is `word` but for one letter left out, added or misread.
    static bool nearly(const std::string& read, const std::string& word) {
        const size_t a = read.size(), b = word.size();
        if (a + 1 < b || b + 1 < a) return false;
        size_t i = 0, j = 0, edits = 0;
        while (i < a && j < b) {
            if (read[i] == word[j]) {
                ++i, ++j;
                continue;
            }
            if (++edits > 1) return false;
            if (a > b) ++i;
            else if (b > a) ++j;
            else ++i, ++j;
        }
        return edits + (a - i) + (b - j) <= 1;
    }

    // Whether the recognised text holds the phrase: text recognition misreads a letter now and
    // then ("dis" for "did", "stat" for "start"), so a word of three or more letters counts when
    // one letter is off, and a phrase of four or more words counts when all but one are there.
    static bool read_in(const std::string& text, const std::string& phrase) {
        std::vector<std::string> read;
        std::istringstream tokens(text);
        for (std::string token; tokens >> token;) read.push_back(token);
        std::istringstream split(phrase);
        std::string word;
        size_t words = 0, found = 0;
        while (split >> word) {
            ++words;
            const bool seen = text.find(word) != std::string::npos ||
                              (word.size() >= 3 && std::any_of(read.begin(), read.end(), [&](const std::string& token) {
                                   return nearly(token, word);
                               }));
            if (seen) ++found;
        }
        return found == words || (words >= 4 && found + 1 >= words);
    }

    // Whether the window shows every one of `wanted` among its words now.
    bool reads_now(const std::string& id, const std::vector<std::string>& wanted) {
        const std::string text = joined(words(id));
        for (const std::string& w : wanted)
            if (!read_in(text, w)) return false;
        return true;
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
                    if (!read_in(text, w)) return false;
                return true;
            },
            limit);
        if (last != nullptr) *last = seen;
        if (!found) ADD_FAILURE() << "the window shows: " << joined(seen);
        return found;
    }

    std::string clipboard() { return m_screen.tool("/usr/bin/xclip", {"-o", "-selection", "clipboard"}).out; }

    // Clicks the Copy button `n` (0 or 1) until the clipboard holds something other than
    // `before`; what it holds then.
    std::string copied_by_click(const std::string& id, size_t n, const std::string& before) {
        std::string copied = before;
        EXPECT_TRUE(m_screen.click_until(
            id, [n](const RgbaImage& image) { return copy_button(image, n); },
            [&] {
                copied = clipboard();
                return !copied.empty() && copied != before;
            }))
            << "nothing new on the clipboard";
        return copied;
    }

    static bool is(const RgbaImage& image, int x, int y, std::array<int, 3> rgb) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
    }

    // The stretches [first, last] of column x (vertical) or of row y where the pixels have this
    // colour, from `from` on: buttons and fields are found by their fill.
    static std::vector<std::pair<int, int>> runs(const RgbaImage& image, bool vertical, int at, int from,
                                                 std::array<int, 3> rgb) {
        std::vector<std::pair<int, int>> found;
        const int end = vertical ? image.height : image.width;
        for (int i = from; i < end; ++i) {
            bool hit = vertical ? is(image, at, i, rgb) : is(image, i, at, rgb);
            if (!hit) continue;
            if (!found.empty() && found.back().second == i - 1)
                found.back().second = i;
            else
                found.emplace_back(i, i);
        }
        return found;
    }

    // Waits for a picture in which `find` succeeds; its answer.
    template <class Find>
    auto seen_in_picture(const std::string& id, Find find) -> decltype(find(std::declval<const RgbaImage&>())) {
        decltype(find(std::declval<const RgbaImage&>())) answer;
        peers::wait_until(
            [&] {
                auto image = m_screen.picture(id);
                if (!image) return false;
                answer = find(*image);
                return answer.has_value();
            },
            60s);
        return answer;
    }

    // The Copy buttons are the first two raised stretches at the cards' right edge; button `n`.
    static std::optional<Spot> copy_button(const RgbaImage& image, size_t n) {
        auto found = runs(image, true, kCopyColumn, kBelowTopBar, kRaised);
        if (found.size() < 2) return std::nullopt;
        return Spot{kCopyColumn - 10, (found[n].first + found[n].second) / 2};
    }

    // The first raised stretch at the inner left edge: the token field, or "Try again" after a
    // failed load.
    static std::optional<Spot> first_raised(const RgbaImage& image, int right_of_edge) {
        auto column = runs(image, true, kInnerLeft, kBelowTopBar, kRaised);
        if (column.empty()) return std::nullopt;
        return Spot{kInnerLeft + right_of_edge, (column[0].first + column[0].second) / 2};
    }
    static std::optional<Spot> token_field(const RgbaImage& image) { return first_raised(image, 60); }

    // "Connect", filled with the accent, right of the token field once it holds more than blanks.
    static std::optional<Spot> enabled_connect(const RgbaImage& image) {
        auto field = token_field(image);
        if (!field) return std::nullopt;
        auto across = runs(image, false, field->y, kInnerLeft + 330, kAccent);
        if (across.empty()) return std::nullopt;
        return Spot{(across[0].first + across[0].second) / 2, field->y};
    }

    // Loaded: the account row is "Reload from the website", then "Disconnect".
    static std::optional<Spot> disconnect_button(const RgbaImage& image) {
        for (auto [top, bottom] : runs(image, true, kInnerLeft, kBelowTopBar, kRaised)) {
            // Just inside the buttons' top edge, above their labels.
            auto across = runs(image, false, top + 5, kInnerLeft - 3, kRaised);
            if (across.size() >= 2 && across[0].second - across[0].first > 150)
                return Spot{(across[1].first + across[1].second) / 2, (top + bottom) / 2};
        }
        return std::nullopt;
    }

    // The size slider is the first raised field right of the look grid's labels; the spot is near
    // its right end, where a click moves the size up.
    static std::optional<Spot> size_slider(const RgbaImage& image) {
        auto column = runs(image, true, kInnerLeft + 100, kBelowTopBar, kRaised);
        if (column.empty()) return std::nullopt;
        const int y = (column[0].first + column[0].second) / 2;
        auto across = runs(image, false, y, kInnerLeft, kRaised);
        if (across.empty()) return std::nullopt;
        return Spot{across.front().first + 200, y};
    }

    // "Save" when it is enabled: the full-accent button above the account row (the first raised
    // button at the inner left edge). "Open builder" further down is accent too.
    static std::optional<Spot> enabled_save(const RgbaImage& image) {
        auto row = runs(image, true, kInnerLeft, kBelowTopBar, kRaised);
        if (row.empty()) return std::nullopt;
        for (auto [top, bottom] : runs(image, true, kInnerLeft + 5, kBelowTopBar, kAccent))
            if (bottom < row.front().first) return Spot{kInnerLeft + 20, (top + bottom) / 2};
        return std::nullopt;
    }

    peers::XvfbDisplay m_xvfb;
    DisplayDriver m_screen{m_xvfb.name()};
    peers::TempFolder m_home{"home"};
    peers::TempFolder m_out{"out"};
};

}  // namespace

TEST_F(WindowOverlay, BothCopyButtonsPutThisRunsLinksOnTheClipboard) {
    const uint16_t port = peers::free_port();
    Program program(kProgram, {"--port", std::to_string(port)}, env("overlay"));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(copied_by_click(id, 0, ""), base + "/feed.json");
    EXPECT_EQ(copied_by_click(id, 1, base + "/feed.json"), base + "/events");

    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowOverlay, WithThePortTakenTheLinksCardSaysWhy) {
    peers::SilentListener taken;  // something else holds the port
    Program program(kProgram, {"--port", std::to_string(taken.port())}, env("overlay"));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    EXPECT_TRUE(shows_words(id, {"local server did not start", "Change the port in Settings."}));
    // Its circle-x icon is tinted with the palette's error colour, at the card's inner left edge
    // below the two link rows.
    auto red = seen_in_picture(id, [](const RgbaImage& image) -> std::optional<int> {
        for (int y = kBelowTopBar; y < 500; ++y)
            for (int x = kInnerLeft - 3; x < kInnerLeft + 16; ++x) {
                const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
                if (p[0] > 200 && p[1] < 120 && p[2] < 140) return y;
            }
        return std::nullopt;
    });
    EXPECT_TRUE(red) << "the red icon before the text";
    stop_program(program);
}

TEST_F(WindowOverlay, ATokenLoadsOnceWhenTheOverlayPageShowsAndNeverFromSettings) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_json(kConfigPath, R"({"params": {"size": "130", "style": "holo", "layout": "hud", "pos": "tl"}})");
    write_token("tok-start");
    Program program(kProgram, {"--port", "0"}, env("settings", site.base_url()));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    ASSERT_TRUE(shows_words(id, {"Saved in the config file"}));
    EXPECT_EQ(site.count(kConfigPath), 0u) << "the Settings page loads nothing";

    // The Overlay row of the side bar, selected: its accent bar at the left.
    ASSERT_TRUE(m_screen.click_until(id, 120, 80 + 4 * 48 + 22,
                                     [](const RgbaImage& image) { return is(image, 17, 80 + 4 * 48 + 20, kAccent); }));
    ASSERT_TRUE(peers::wait_until([&] { return site.count(kConfigPath) >= 1; }, 30s));
    // Loaded: the editor shows, and the account row's first button is the wide "Reload from the
    // website".
    EXPECT_TRUE(shows_words(id, {"size", "Layout"}));
    auto reload = seen_in_picture(id, [](const RgbaImage& image) -> std::optional<int> {
        for (auto [top, bottom] : runs(image, true, kInnerLeft, kBelowTopBar, kRaised)) {
            // Just inside the button's top edge, above its label.
            auto across = runs(image, false, top + 5, kInnerLeft - 3, kRaised);
            if (!across.empty() && across[0].second - across[0].first > 150) return top;
        }
        return std::nullopt;
    });
    EXPECT_TRUE(reload);
    EXPECT_TRUE(shows_words(id, {"Layout"}));  // more frames drawn since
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
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    ASSERT_TRUE(shows_words(id, {"The website answered HTTP 500"}));
    // The window keeps drawing (read from a second picture) and loads nothing by itself.
    ASSERT_TRUE(shows_words(id, {"The website answered HTTP 500"}));
    EXPECT_EQ(site.count(kConfigPath), 1u);

    site.set_json(kConfigPath, R"({"params": {"style": "comic"}})");
    // "Try again".
    EXPECT_TRUE(m_screen.click_until(
        id, [](const RgbaImage& image) { return first_raised(image, 20); },
        [&] { return site.count(kConfigPath) >= 2; }));
    EXPECT_TRUE(peers::wait_until([&] { return site.count(kConfigPath) == 2; }, 30s));
    EXPECT_TRUE(shows_words(id, {"Layout"}));
    EXPECT_EQ(site.count(kConfigPath), 2u);
    stop_program(program);
}

TEST_F(WindowOverlay, ConnectStoresTheTrimmedTokenAndDisconnectEmptiesIt) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_json(kConfigPath, R"({"params": {}})");
    Program program(kProgram, {"--port", "0"}, env("overlay", site.base_url()));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    // The token field is the raised stretch at the inner left edge; Connect is enabled once it
    // holds more than blanks.
    ASSERT_TRUE(m_screen.fill_until(id, token_field, "  tok-typed  ",
                                    [](const RgbaImage& image) { return enabled_connect(image).has_value(); }));
    ASSERT_TRUE(m_screen.click_until(id, enabled_connect, [&] { return site.count(kConfigPath) >= 1; }));
    ASSERT_TRUE(peers::wait_until([&] { return site.count(kConfigPath) == 1; }, 30s));
    EXPECT_EQ(site.requests()[0].header("Authorization"), "Bearer tok-typed");
    // The window writes config.json on its saver's thread: the file follows the click, maybe after
    // the request to the website.
    const auto saved_token = [&]() -> Json {
        auto config = json_parse(peers::read_whole_file(m_home.path() / "config.json"));
        return config ? (*config)["accountToken"] : Json();
    };
    EXPECT_TRUE(peers::wait_until([&] { return saved_token() == "tok-typed"; }, 30s)) << saved_token();

    EXPECT_TRUE(m_screen.click_until(id, disconnect_button,
                                     [&] { return reads_now(id, {"create a token and paste it here"}); }));
    EXPECT_TRUE(shows_words(id, {"create a token and paste it here"}));
    EXPECT_TRUE(peers::wait_until([&] { return saved_token() == ""; }, 30s)) << saved_token();
    EXPECT_EQ(site.count(kConfigPath), 1u);
    stop_program(program);
}

TEST_F(WindowOverlay, AnEditedLookIsSavedAndSaidSavedOnlyOnceTheWebsiteTookIt) {
    FakeSite site(FakeSite::Scheme::Http);
    std::mutex mutex;
    Json stored = Json::parse(R"({"size": "130", "style": "holo", "layout": "hud", "pos": "tl"})");
    site.set_handler(kConfigPath, [&](const FakeRequest& request) {
        std::lock_guard lock(mutex);
        if (request.method == "PUT") {
            auto body = json_parse(request.body);
            if (body && body->contains("params")) stored = (*body)["params"];
        }
        return FakeReply(200, json_dump(Json{{"params", stored}}), {{"Content-Type", "application/json"}});
    });
    write_token("tok");
    Program program(kProgram, {"--port", "0"}, env("overlay", site.base_url()));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    ASSERT_TRUE(shows_words(id, {"size", "Layout"}));

    // "Save" turns from faded to the full accent once the look differs from the loaded one.
    ASSERT_TRUE(
        m_screen.click_until(id, size_slider, [](const RgbaImage& image) { return enabled_save(image).has_value(); }));
    EXPECT_EQ(site.count(kConfigPath), 1u) << "editing sends nothing";
    ASSERT_TRUE(m_screen.click_until(id, enabled_save, [&] { return site.count(kConfigPath) >= 2; }));
    ASSERT_TRUE(peers::wait_until([&] { return site.count(kConfigPath) == 2; }, 30s));
    auto put = site.requests()[1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("Authorization"), "Bearer tok");
    auto body = json_parse(put.body);
    ASSERT_TRUE(body) << put.body;
    EXPECT_EQ((*body)["mode"], "merge");
    const Json& params = (*body)["params"];
    EXPECT_EQ(params["style"], "holo");
    EXPECT_EQ(params["layout"], "hud");
    EXPECT_EQ(params["pos"], "tl");
    ASSERT_TRUE(params["size"].is_string()) << put.body;
    const std::string size = params["size"].get<std::string>();
    EXPECT_NE(size, "130");
    EXPECT_EQ(std::stoi(size) % 5, 0) << size;
    // The notice that it is saved: the toast's raised fill, 72 px below the window's top.
    EXPECT_TRUE(seen_in_picture(id, [](const RgbaImage& image) -> std::optional<bool> {
        if (!is(image, 640, 74, kRaised)) return std::nullopt;
        return true;
    }));
    stop_program(program);
}

TEST_F(WindowOverlay, ARefusedSaveShowsTheErrorAndNoSavedNotice) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_handler(kConfigPath, [](const FakeRequest& request) {
        if (request.method == "PUT") return FakeReply(403, "no");
        return FakeReply(200, R"({"params": {"size": "130"}})", {{"Content-Type", "application/json"}});
    });
    write_token("tok");
    Program program(kProgram, {"--port", "0"}, env("overlay", site.base_url()));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    ASSERT_TRUE(shows_words(id, {"size", "Layout"}));
    // "Save" turns from faded to the full accent once the look differs from the loaded one.
    ASSERT_TRUE(
        m_screen.click_until(id, size_slider, [](const RgbaImage& image) { return enabled_save(image).has_value(); }));
    ASSERT_TRUE(m_screen.click_until(id, enabled_save, [&] { return site.count(kConfigPath) >= 2; }));
    ASSERT_TRUE(peers::wait_until([&] { return site.count(kConfigPath) == 2; }, 30s));
    EXPECT_TRUE(shows_words(id, {"The website answered HTTP 403"}));
    // The edit is still unsaved, so "Save" is enabled again once the call has ended.
    EXPECT_TRUE(seen_in_picture(id, enabled_save));
    // No toast says it was saved.
    auto image = m_screen.picture(id);
    ASSERT_TRUE(image);
    EXPECT_FALSE(is(*image, 640, 74, kRaised));
    stop_program(program);
}
