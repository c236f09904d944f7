// The Plugins, Automations and AI helper pages of the real program on a private Xvfb display:
// xdotool clicks and types as a user does, ImageMagick's import takes the window's picture, and
// the program's own text recognition (--ocr) finds the words on it and where they are.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/fake_site.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "ui/icon.h"
#include "ui/theme.h"
#include "ui/window/display_driver.h"
#include "util/json.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace quorrel::peers;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;

// The page area starts right of the side bar.
constexpr int kPageLeft = 262;

struct Word {
    int x = 0, y = 0, w = 0, h = 0;
    std::string text;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
    bool operator==(const Word&) const = default;
};

using Words = std::vector<Word>;

std::string joined(const Words& words) {
    std::string all;
    for (const auto& w : words) all += w.text + " ";
    return all;
}

// The box of the first run of the Neon accent colour in a picture below `title` (within the
// prompt's width), as a Word without text; nothing when there is none.
std::optional<Word> accent_box_below(const RgbaImage& picture, const Word& title) {
    const Rgba accent = ui_palette_for_skin("Neon").accent;
    auto is_accent = [&](int x, int y) {
        const uint8_t* p = &picture.pixels[(std::size_t(y) * picture.width + x) * 4];
        return p[0] == accent.r && p[1] == accent.g && p[2] == accent.b;
    };
    const int left = std::max(0, title.x - 20), right = std::min(picture.width, title.x + 480);
    for (int y = title.y + title.h + 10; y < std::min(picture.height, title.y + 400); ++y) {
        for (int x = left; x < right; ++x) {
            if (!is_accent(x, y)) continue;
            int x_end = x;
            while (x_end < right && is_accent(x_end, y)) ++x_end;
            int y_end = y;
            while (y_end < picture.height && is_accent(x + 2, y_end)) ++y_end;
            if (x_end - x < 20 || y_end - y < 10) continue;  // a thin line or an icon, not a button
            return Word{x, y, x_end - x, y_end - y, ""};
        }
    }
    return std::nullopt;
}

// The first word of the page area (below `min_y`) that reads exactly `text`.
std::optional<Word> find_word(const Words& words, const std::string& text, int min_y = 0) {
    for (const auto& w : words)
        if (w.text == text && w.x >= kPageLeft && w.y >= min_y) return w;
    return std::nullopt;
}

// The first word of the page area that holds `part` (the recogniser may read quotes curly).
std::optional<Word> find_containing(const Words& words, const std::string& part) {
    for (const auto& w : words)
        if (w.text.find(part) != std::string::npos && w.x >= kPageLeft) return w;
    return std::nullopt;
}

// Whether the words hold `phrase` as consecutive words.
bool has_phrase(const Words& words, const std::vector<std::string>& phrase) {
    for (std::size_t i = 0; i + phrase.size() <= words.size(); ++i) {
        std::size_t n = 0;
        while (n < phrase.size() && words[i + n].text == phrase[n]) ++n;
        if (n == phrase.size()) return true;
    }
    return false;
}

class PluginsWindow : public XvfbSuite {
protected:
    Env env(const Env& more) {
        Env base{{"QUORREL_SHOT", std::nullopt}, {"QUORREL_PAGE", std::nullopt}, {"HOME", m_home.path().string()}};
        for (const auto& [name, value] : more) base.insert_or_assign(name, value);
        return program_env(s_xvfb->name(), m_home.path(), base);
    }

    void write_config(const Json& config) { write_file(m_home / "config.json", json_dump_pretty(config, 2)); }
    Json read_config() { return json_parse(read_whole_file(m_home / "config.json")).value_or(Json()); }

    // The words of a picture file, with their boxes in the picture's pixels. The recogniser reads
    // the window's small light-on-dark text far better twice as large, grey and inverted.
    Words ocr_words(const std::filesystem::path& path) {
        const auto prepared = m_out / "prepared.png";
        std::filesystem::remove(prepared);
        Exit convert = run_program("/usr/bin/convert",
                                   {path.string(), "-resize", "200%", "-colorspace", "Gray", "-negate", prepared.string()},
                                   {}, 60s);
        if (convert.code != 0) return {};
        Exit read = run_program(kProgram, {"--ocr", prepared.string()}, {}, 120s);
        Words words;
        std::istringstream lines(read.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            Word w;
            if (!(fields >> w.x >> w.y >> w.w >> w.h >> w.text)) continue;
            w.x /= 2;
            w.y /= 2;
            w.w /= 2;
            w.h /= 2;
            words.push_back(w);
        }
        return words;
    }

    // The words on the window now.
    Words read_words(const std::string& id) {
        const auto path = m_out / "window.png";
        std::filesystem::remove(path);
        if (m_screen.tool("/usr/bin/import", {"-window", id, path.string()}).code != 0) return {};
        return ocr_words(path);
    }

    // Whether the toast at the window's top centre reads `phrase` within the next seconds. The
    // band is pictured every 200 ms for 15 s on a thread of its own while the pictures are read in
    // order, so that slow reading on a busy machine cannot miss a toast that is shown for 8 s, and
    // the wait ends as soon as one picture reads the phrase.
    bool toast_reads(const std::string& id, const std::vector<std::string>& phrase, Words& words) {
        std::mutex lock;
        std::vector<std::filesystem::path> shots;
        bool pictured_all = false;
        std::atomic<bool> found{false};
        std::thread pictures([&] {
            const auto until = std::chrono::steady_clock::now() + 15s;
            for (int n = 0; !found && std::chrono::steady_clock::now() < until; ++n) {
                auto path = m_out / ("toast" + std::to_string(n) + ".png");
                if (m_screen.tool("/usr/bin/import", {"-window", id, "-crop", "1280x80+0+50", "+repage", path.string()})
                        .code == 0) {
                    std::lock_guard<std::mutex> hold(lock);
                    shots.push_back(path);
                }
                std::this_thread::sleep_for(200ms);
            }
            std::lock_guard<std::mutex> hold(lock);
            pictured_all = true;
        });
        for (std::size_t next = 0;;) {
            std::optional<std::filesystem::path> shot;
            bool finished = false;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (next < shots.size()) shot = shots[next++];
                finished = pictured_all && next >= shots.size();
            }
            if (shot) {
                words = ocr_words(*shot);
                if (has_phrase(words, phrase)) {
                    found = true;
                    break;
                }
            } else if (finished) {
                break;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        pictures.join();
        return found;
    }

    // Waits until the window's words satisfy `check`; the last words read are left in `words`.
    bool shows(const std::string& id, const std::function<bool(const Words&)>& check, Words& words,
               std::chrono::milliseconds limit = 120s) {
        return wait_until(
            [&] {
                words = read_words(id);
                return check(words);
            },
            limit);
    }

    void click(const std::string& id, const Word& word) { m_screen.click(id, word.cx(), word.cy()); }

    // Makes an input at the page's word `text` until the window shows its result (see
    // DisplayDriver::act_until): at the word where `words`, the last reading, has it, and the
    // second time where a new reading finds it (the page may have moved since).
    template <class Input, class Shown>
    bool input_at_word_until(const std::string& id, Words& words, const std::string& text, Input input, Shown shown,
                             std::chrono::milliseconds limit = DisplayDriver::kShowLimit) {
        bool again = false;
        return m_screen.act_until(
            id,
            [&] {
                if (std::exchange(again, true)) words = read_words(id);
                if (auto word = find_word(words, text)) input(*word);
            },
            shown, limit);
    }

    // Clicks the page's word `text` until the window shows the click's result.
    template <class Shown>
    bool click_until(const std::string& id, Words& words, const std::string& text, Shown shown) {
        return input_at_word_until(
            id, words, text, [&](const Word& word) { click(id, word); }, shown);
    }

    // Clicks the page's word `text` (found in `page`) until a toast reads `phrase`: each click is
    // followed by one look at the toasts (see toast_reads), the second click only when the first
    // look did not read it. The toast's words are left in `words`.
    bool click_until_toast(const std::string& id, Words page, const std::string& text,
                           const std::vector<std::string>& phrase, Words& words) {
        return input_at_word_until(
            id, page, text, [&](const Word& word) { click(id, word); }, [&] { return toast_reads(id, phrase, words); },
            std::chrono::milliseconds(0));
    }

    // Clicks `dx`, `dy` from the page's word `text` (into the field beside or under that label),
    // empties the field and types `typed`, until the window shows the text's result.
    template <class Shown>
    bool fill_until(const std::string& id, Words& words, const std::string& text, int dx, int dy,
                    const std::string& typed, Shown shown) {
        return input_at_word_until(
            id, words, text, [&](const Word& word) { m_screen.fill(id, word.x + dx, word.y + dy, typed); }, shown);
    }

    // Waits until the window's words satisfy `check` in two readings in a row that find the word
    // `text` in the same place: the page has settled, so a click on the word lands on it. The word;
    // the words last read are left in `words`.
    std::optional<Word> settled_word(const std::string& id, const std::function<bool(const Words&)>& check,
                                     const std::string& text, Words& words) {
        std::optional<Word> last, found;
        wait_until(
            [&] {
                words = read_words(id);
                std::optional<Word> now = check(words) ? find_word(words, text) : std::nullopt;
                const bool same = now && last && *now == *last;
                last = now;
                if (same) found = now;
                return same;
            },
            240s);
        return found;
    }

    void type(const std::string& text) {
        Exit typed = m_screen.tool("/usr/bin/xdotool", {"type", "--delay", "60", text});
        ASSERT_EQ(typed.code, 0) << typed.err;
    }

    void key(const std::string& keys) {
        Exit pressed = m_screen.tool("/usr/bin/xdotool", {"key", "--delay", "60", keys});
        ASSERT_EQ(pressed.code, 0) << pressed.err;
    }

    // Mouse wheel turns over the page area (down when `steps` is positive).
    void scroll(const std::string& id, int steps) {
        m_screen.tool("/usr/bin/xdotool", {"mousemove", "--window", id, "760", "500"});
        for (int i = 0; i < std::abs(steps); ++i) {
            m_screen.tool("/usr/bin/xdotool", {"click", steps > 0 ? "5" : "4"});
            std::this_thread::sleep_for(60ms);
        }
    }

    DisplayDriver m_screen{s_xvfb->name()};
    TempFolder m_home{"home"};
    TempFolder m_out{"words"};
};

}  // namespace

TEST_F(PluginsWindow, APluginTurnedOnWithoutPermissionIsAskedForAtOnce) {
    struct Case {
        const char* button;
        Json saved;
        std::vector<std::string> toast;
    };
    const Case cases[] = {
        {"ALLOW", Json{{"enabled", true}, {"allowed", true}}, {"dbd:", "allowed", "and", "turned", "on"}},
        {"NOT", Json{{"enabled", false}}, {"dbd:", "left", "off"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        write_config(Json{{"plugins", Json{{"dbd", Json{{"enabled", true}}}}}});
        Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", "plugins"}}));
        const std::string id = m_screen.window_id();
        ASSERT_FALSE(id.empty()) << program.err_so_far();
        // The pointer is left where the last case clicked: away from the buttons, so none is hovered.
        m_screen.tool("/usr/bin/xdotool", {"mousemove", "0", "0"});
        Words words;
        // The buttons' spaced capitals are read unreliably: ALLOW is found as the first accent fill
        // below the prompt's title, and NOT NOW is the button right of it.
        const bool is_allow = std::string(c.button) == "ALLOW";
        EXPECT_TRUE(m_screen.act_until(
            id,
            [&] {
                const auto title = settled_word(
                    id,
                    [&](const Words& w) {
                        return has_phrase(w, {"Allow", "Dead", "by", "Daylight", "(window", "reader)?"});
                    },
                    "Allow", words);
                ASSERT_TRUE(title) << joined(words);
                auto allow =
                    m_screen.settled(id, [&](const RgbaImage& image) { return accent_box_below(image, *title); });
                ASSERT_TRUE(allow) << "no ALLOW button under the prompt's title";
                m_screen.click(id, is_allow ? allow->cx() : allow->x + allow->w + 30, allow->cy());
            },
            [&] { return read_config()["plugins"]["dbd"] == c.saved; }))
            << json_dump(read_config());
        EXPECT_TRUE(toast_reads(id, c.toast, words)) << joined(words);
        words = read_words(id);
        EXPECT_FALSE(has_phrase(words, {"Allow", "Dead", "by", "Daylight", "(window", "reader)?"}))
            << "the answered prompt goes";
        Exit exit = stop_program(program);
        EXPECT_EQ(exit.code, 0) << exit.err;
    }
}

TEST_F(PluginsWindow, TheSearchIsTrimmedAndLowerCased) {
    Program program(kProgram, {"--port", "0"}, env({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", "plugins"}}));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    Words words;
    ASSERT_TRUE(settled_word(
        id,
        [](const Words& w) {
            return has_phrase(w, {"Search", "games", "and", "plugins"}) && find_word(w, "League");
        },
        "Search", words))
        << joined(words);
    auto only_dota = [](const Words& w) {
        // Below the header: the top bar names the demo's game.
        // The recogniser reads the name as "Dota 2" or as "Dota2".
        return (has_phrase(w, {"Dota", "2"}) || find_word(w, "Dota2", 160)) && !find_word(w, "League", 160) &&
               !find_word(w, "Counter-Strike", 160);
    };
    const Word search = *find_word(words, "Search");
    EXPECT_TRUE(fill_until(id, words, "Search", search.w / 2, search.h / 2, " DOTA ", [&] {
        return only_dota(words = read_words(id));
    })) << joined(words);
    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(PluginsWindow, ThePagesPicturedWithTheDemoData) {
    struct Case {
        const char* page;
        std::vector<std::vector<std::string>> phrases;
        int cards_in_first_row;
    };
    const Case cases[] = {
        {"plugins",
         {{"PLUGINS"}, {"Search", "games", "and", "plugins"}, {"Game", "16"}, {"Automation", "2"}, {"Core", "1"}},
         3},
        {"automations",
         {{"AUTOMATIONS"}, {"Rules", "that", "react", "to", "game", "events:"}, {"Rule", "format,", "every", "action,"}},
         2},
        {"aihelper", {{"HELPER"}, {"Optional", "helpers", "that", "use", "your", "own", "model", "or", "key."}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const auto path = m_out / "shot.png";
        Exit exit = run_program(kProgram, {"--port", "0"},
                                env({{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", c.page}, {"QUORREL_SHOT", path.string()}}),
                                120s);
        ASSERT_EQ(exit.code, 0) << exit.err;
        const Words words = ocr_words(path);
        for (const auto& phrase : c.phrases) EXPECT_TRUE(has_phrase(words, phrase)) << phrase[0] << ": " << joined(words);
        // Cards begin where the page's background gives way to a card, along a line through the
        // first row of cards.
        std::string png = read_whole_file(path);
        auto image = decode_png_rgba(reinterpret_cast<const unsigned char*>(png.data()), png.size());
        ASSERT_TRUE(image.ok()) << image.error();
        auto background = [&](int x, int y) {
            const uint8_t* p = &image->pixels[(size_t(y) * image->width + x) * 4];
            return p[0] == 11 && p[1] == 7 && p[2] == 22;
        };
        const int y = 300;
        int starts = 0;
        for (int x = kPageLeft + 1; x < 1230; ++x)
            if (background(x - 1, y) && !background(x, y)) ++starts;
        EXPECT_EQ(starts, c.cards_in_first_row);
        // The tabs: five pills along the row of "Game 16", the first ("All") filled with the accent.
        // (The recogniser cannot tell "AI" from "Al", nor read the selected pill's small text.)
        auto tab = find_word(words, "16");
        if (std::string(c.page) != "plugins") {
            EXPECT_FALSE(tab.has_value()) << "no tabs on " << c.page;
            continue;
        }
        ASSERT_TRUE(tab.has_value()) << joined(words);
        int pills = 0, first_pill = -1;
        for (int x = kPageLeft + 1; x < 1000; ++x) {
            if (background(x - 1, tab->cy()) && !background(x, tab->cy())) {
                ++pills;
                if (first_pill < 0) first_pill = x;
            }
        }
        EXPECT_EQ(pills, 5);
        // "Save and restart" of a form without edits is faded (its text too faint to read): the
        // Counter-Strike 2 card's button, at the content's left ("Cfg dir" above it) just above
        // "Raw JSON", is filled with the accent at the toolkit's disabled opacity over the card.
        auto field = find_word(words, "Cfg");
        auto raw = find_word(words, "Raw");
        ASSERT_TRUE(field && raw) << joined(words);
        int faded = 0, full = 0;
        for (int y = raw->cy() - 55; y <= raw->cy() - 30; ++y) {
            const uint8_t* px = &image->pixels[(size_t(y) * image->width + field->x + 6) * 4];
            if (px[0] == 255 && px[1] == 46 && px[2] == 136) ++full;
            if (px[0] > 100 && px[0] < 220 && px[1] < 46) ++faded;
        }
        EXPECT_EQ(full, 0);
        EXPECT_GT(faded, 10);
        const uint8_t* fill = &image->pixels[(size_t(tab->cy()) * image->width + first_pill + 4) * 4];
        EXPECT_EQ((std::array<int, 3>{fill[0], fill[1], fill[2]}), (std::array<int, 3>{255, 46, 136}));
    }
}

TEST_F(PluginsWindow, TheAiHelperCardRunsItsActionsAndSavesItsSettings) {
    FakeSite model(FakeSite::Scheme::Http);
    model.set_handler("/api/chat", [](const FakeRequest&) {
        Json body{{"message", Json{{"role", "assistant"}, {"content", "Gold 2."}}},
                  {"prompt_eval_count", 1},
                  {"eval_count", 1}};
        return FakeReply(200, json_dump(body), {{"Content-Type", "application/json"}});
    });
    const uint16_t port = free_port();
    const Json ai{{"enabled", true},  {"provider", "ollama"},          {"baseUrl", model.base_url() + "/"},
                  {"model", "first"}, {"apiKey", "sk-window-secret"}, {"recap", false},
                  {"chat", true}};
    write_config(Json{{"port", port}, {"obs", Json{{"enabled", false}}}, {"plugins", Json{{"ai", ai}}}});
    Program program(kProgram, {}, env({{"QUORREL_PAGE", "aihelper"}}));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    auto no_secret = [](const Words& w) { return joined(w).find("window-secret") == std::string::npos; };

    // While it runs, the card offers the question box and the plugin's "Ask"; asking with an empty
    // box fails, and the toast says so.
    Words words;
    ASSERT_TRUE(settled_word(
        id,
        [](const Words& w) {
            return find_word(w, "ASK") && has_phrase(w, {"Question", "for", "the"});
        },
        "ASK", words))
        << joined(words) << program.err_so_far();
    EXPECT_TRUE(click_until_toast(id, words, "ASK", {"Ask", "failed:", "type", "a", "question", "first"}, words))
        << joined(words);
    words = read_words(id);

    // The form: a new model, saved with "Save and restart".
    ASSERT_TRUE(find_word(words, "Settings")) << joined(words);
    ASSERT_TRUE(click_until(id, words, "Settings", [&] {
        return find_word(words = read_words(id), "Model").has_value();
    })) << joined(words);
    EXPECT_TRUE(no_secret(words)) << "the form masks the API key: " << joined(words);
    const Word label = *find_word(words, "Model");
    EXPECT_TRUE(fill_until(id, words, "Model", 40, label.h + 22, "second", [&] {
        return find_word(words = read_words(id), "second").has_value();
    })) << joined(words);
    scroll(id, 12);
    ASSERT_TRUE(shows(id, [](const Words& w) { return has_phrase(w, {"Unsaved", "changes"}) && find_word(w, "SAVE"); },
                      words))
        << joined(words);
    EXPECT_TRUE(click_until(id, words, "SAVE", [&] { return read_config()["plugins"]["ai"]["model"] == "second"; }))
        << json_dump(read_config());
    EXPECT_TRUE(toast_reads(id, {"ai:", "saved"}, words)) << joined(words);
    words = read_words(id);
    EXPECT_FALSE(has_phrase(words, {"Unsaved", "changes"}));

    // The raw editor never shows the key, and text that is not JSON changes nothing. (While the
    // plugin restarted, its card was shorter for a moment and the page scrolled up.)
    scroll(id, 12);
    ASSERT_TRUE(shows(id, [](const Words& w) { return find_word(w, "Raw").has_value(); }, words)) << joined(words);
    // A click that lands while the page still settles after the restart can be lost: the header
    // is clicked again while the editor has not opened.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        auto raw = find_word(words, "Raw");
        ASSERT_TRUE(raw) << joined(words);
        click(id, *raw);
        scroll(id, 12);
        opened = shows(id, [](const Words& w) { return find_containing(w, "provider").has_value(); }, words, 40s);
        if (!opened) {
            scroll(id, -6);
            ASSERT_TRUE(shows(id, [](const Words& w) { return find_word(w, "Raw").has_value(); }, words))
                << joined(words);
        }
    }
    ASSERT_TRUE(opened) << joined(words);
    EXPECT_TRUE(no_secret(words)) << "the raw editor hides the API key: " << joined(words);
    const Json saved = read_config();
    const Word member = *find_containing(words, "provider");
    // A second "}" leaves the text just as invalid.
    EXPECT_TRUE(m_screen.act_until(
        id,
        [&] {
            click(id, member);
            key("ctrl+End");
            type("}");
        },
        [&] {
            return has_phrase(words = read_words(id), {"Invalid", "JSON:"});
        }))
        << joined(words);
    EXPECT_FALSE(has_phrase(words, {"Unsaved", "changes"}));
    EXPECT_EQ(read_config(), saved);

    // The restarted plugin asks the model with the new setting.
    scroll(id, -30);
    ASSERT_TRUE(shows(id, [](const Words& w) { return find_word(w, "Question").has_value() && find_word(w, "ASK"); },
                      words))
        << joined(words);
    const Word question = *find_word(words, "Question");
    const Words page = words;
    EXPECT_TRUE(fill_until(id, words, "Question", question.w / 2, question.h / 2, "What rank am I?", [&] {
        return find_word(words = read_words(id), "rank").has_value();
    })) << joined(words);
    EXPECT_TRUE(click_until_toast(id, page, "ASK", {"Ask:", "Gold", "2."}, words)) << joined(words);
    const auto requests = model.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(json_parse(requests.back().body).value_or(Json())["model"], "second");
    EXPECT_EQ(read_config(), saved) << "the invalid text was never saved";

    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

// config.json edited by hand while the window runs (the README's way of writing rules): a save
// from a card sends only what was changed on the card, so the hand edit stays, and a card without
// unsaved changes shows what the file holds now. A key removed in the raw editor is gone from the
// file after the save, and the card has no unsaved change left.
TEST_F(PluginsWindow, SaveAndRestartKeepsWhatWasEditedByHand) {
    const Json rule{{"when", "kill"}, {"do", Json::array({Json{{"type", "counter"}, {"name", "k"}}})}};
    const Json automations{
        {"enabled", true}, {"rules", Json::array({rule})}, {"presets", Json::array({"brb-on-game-end"})}};
    write_config(Json{
        {"port", free_port()}, {"obs", Json{{"enabled", false}}}, {"plugins", Json{{"automations", automations}}}});
    Program program(kProgram, {}, env({{"QUORREL_PAGE", "automations"}}));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();

    // The Automations card is the first of the page: its "Settings" is the leftmost one.
    const auto leftmost = [](const Words& words, const std::string& text) {
        std::optional<Word> found;
        for (const auto& w : words)
            if (w.text == text && w.x >= kPageLeft && (!found || w.x < found->x)) found = w;
        return found;
    };
    Words words;
    ASSERT_TRUE(shows(
        id, [&](const Words& w) { return leftmost(w, "Settings").has_value(); }, words))
        << joined(words) << program.err_so_far();
    click(id, *leftmost(words, "Settings"));
    ASSERT_TRUE(shows(
        id, [&](const Words& w) { return leftmost(w, "scene").has_value(); }, words))
        << joined(words);

    // The card has drawn its settings; now the counter is renamed by hand, in place.
    Json file = read_config();
    file["plugins"]["automations"]["rules"][0]["do"][0]["name"] = "hand_k";
    write_config(file);

    // One letter more in "Brb scene", then "Save and restart".
    const Word label = *leftmost(words, "scene");
    m_screen.click(id, label.x + 40, label.y + label.h + 22);
    key("End");
    type("x");
    scroll(id, 12);
    ASSERT_TRUE(shows(
        id,
        [](const Words& w) {
            return has_phrase(w, {"Unsaved", "changes"}) && find_word(w, "SAVE");
        },
        words))
        << joined(words);
    click(id, *find_word(words, "SAVE"));
    EXPECT_TRUE(wait_until([&] { return read_config()["plugins"]["automations"]["brbScene"] == "BRBx"; }, 30s))
        << json_dump(read_config());
    EXPECT_TRUE(toast_reads(id, {"automations:", "saved"}, words)) << joined(words);
    EXPECT_EQ(read_config()["plugins"]["automations"]["rules"][0]["do"][0]["name"], "hand_k")
        << json_dump(read_config());

    // Without unsaved changes, the form shows the file as it is now.
    scroll(id, -30);
    file = read_config();
    file["plugins"]["automations"]["brbScene"] = "Intermission";
    write_config(file);
    EXPECT_TRUE(shows(
        id, [](const Words& w) { return find_word(w, "Intermission").has_value(); }, words, 30s))
        << joined(words);
    EXPECT_EQ(read_config(), file) << "showing it writes nothing";

    // The preset taken out in Raw JSON, then "Save and restart".
    scroll(id, 12);
    ASSERT_TRUE(shows(
        id, [&](const Words& w) { return leftmost(w, "Raw").has_value(); }, words))
        << joined(words);
    const auto editor_line = [&](const Words& w) -> std::optional<Word> {
        auto raw = leftmost(w, "Raw");
        for (const auto& word : w)
            if (raw && word.y > raw->y && word.text.find("enabled") != std::string::npos) return word;
        return std::nullopt;
    };
    ASSERT_TRUE(input_at_word_until(
        id, words, "Raw", [&](const Word& word) { click(id, word); },
        [&] { return editor_line(words = read_words(id)).has_value(); }))
        << joined(words);
    // The editor shows the settings one member per line, in the file's order: the three lines of
    // "presets" are selected from the start of the text and deleted.
    const Json before = file["plugins"]["automations"];
    const std::string text = json_dump_pretty(before, 2);
    const auto presets_at = text.find("\n  \"presets\"");
    ASSERT_NE(presets_at, std::string::npos) << text;
    std::vector<std::string> keys{"ctrl+Home"};
    keys.insert(keys.end(), std::count(text.begin(), text.begin() + presets_at, '\n') + 1, "Down");
    keys.insert(keys.end(), {"Home", "shift+Down", "shift+Down", "shift+Down", "Delete"});
    const Word line = *editor_line(words);
    EXPECT_TRUE(m_screen.act_until(
        id,
        [&] {
            click(id, line);
            m_screen.keys(keys);
        },
        [&] {
            return has_phrase(words = read_words(id), {"Unsaved", "changes"});
        }))
        << joined(words);
    Json without = before;
    without.erase("presets");
    ASSERT_TRUE(find_word(words, "SAVE")) << joined(words);
    EXPECT_TRUE(click_until(id, words, "SAVE", [&] {
        return !read_config()["plugins"]["automations"].contains("presets");
    })) << json_dump(read_config());
    EXPECT_EQ(read_config()["plugins"]["automations"], without);
    // Clean once the save is done: the preset's default, no preset, is what the card holds too.
    EXPECT_TRUE(shows(
        id,
        [&](const Words& w) {
            return leftmost(w, "Raw").has_value() && !has_phrase(w, {"Unsaved", "changes"});
        },
        words, 30s))
        << joined(words);

    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

// The natural order: the AI helper's Base URL typed into its form, then the helper turned on with
// its card's switch. Only "enabled" is saved; the form keeps the typed text, still unsaved.
TEST_F(PluginsWindow, TheSwitchKeepsWhatWasTypedIntoTheFormUnsaved) {
    write_config(Json{{"port", free_port()},
                      {"obs", Json{{"enabled", false}}},
                      {"plugins", Json{{"ai", Json{{"enabled", false}, {"model", "first"}}}}}});
    Program program(kProgram, {}, env({{"QUORREL_PAGE", "aihelper"}}));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();

    Words words;
    ASSERT_TRUE(settled_word(
        id, [](const Words& w) { return find_containing(w, "Optional").has_value() && find_word(w, "Settings"); },
        "Settings",
        words))
        << joined(words) << program.err_so_far();
    ASSERT_TRUE(click_until(id, words, "Settings", [&] {
        return find_word(words = read_words(id), "Base").has_value();
    })) << joined(words);
    const Word label = *find_word(words, "Base");
    EXPECT_TRUE(fill_until(id, words, "Base", 40, label.h + 22, "http://typedhost:9", [&] {
        return find_containing(words = read_words(id), "typedhost").has_value();
    })) << joined(words);

    // The switch stands at the card's right end of the header row, right of the name: the rightmost
    // stretch of the raised colour (its track, right of the knob while it is off) on that row.
    // The recogniser may read the name "AI helper" as one word ("Alhelper"): the first word of the
    // page holding "helper" (the page's "Optional helpers ..." line aside) that stands still across
    // two readings will do.
    const auto card_name = [](const Words& w) -> std::optional<Word> {
        for (const auto& word : w)
            if (word.x >= kPageLeft && word.text.find("helper") != std::string::npos &&
                word.text.find("helpers") == std::string::npos)
                return word;
        return std::nullopt;
    };
    std::optional<Word> name, last;
    wait_until(
        [&] {
            words = read_words(id);
            std::optional<Word> now = find_containing(words, "typedhost") ? card_name(words) : std::nullopt;
            if (now && last && *now == *last) name = now;
            last = now;
            return name.has_value();
        },
        240s);
    ASSERT_TRUE(name) << joined(words);
    const Rgb raised{31, 21, 56};
    const auto track = m_screen.settled(id, [&](const RgbaImage& image) -> std::optional<Word> {
        for (int y = name->y - 8; y < name->y + 30; ++y) {
            for (int x = image.width - 2; x > name->x + name->w; --x) {
                if (!pixel_is(image, x, y, raised)) continue;
                int start = x;
                while (start > 0 && pixel_is(image, start - 1, y, raised)) --start;
                // Found on one of the track's top rows: its middle is ten rows further down.
                if (x - start >= 12) return Word{start, y, x - start + 1, 20, ""};
                x = start;
            }
        }
        return std::nullopt;
    });
    ASSERT_TRUE(track) << "no switch beside the card's name";
    EXPECT_TRUE(m_screen.click_until(id, track->cx(), track->cy(), [&] {
        return read_config()["plugins"]["ai"]["enabled"] == true;
    })) << json_dump(read_config());
    EXPECT_EQ(read_config()["plugins"]["ai"]["baseUrl"], "") << "the typed text is not saved";
    EXPECT_EQ(read_config()["plugins"]["ai"]["model"], "first");

    // Once the helper has started (its status line then ends in "ready"), the field still shows the
    // text and the form its unsaved changes.
    EXPECT_TRUE(shows(
        id, [](const Words& w) { return find_word(w, "ready").has_value() && find_containing(w, "typedhost"); }, words))
        << joined(words);
    scroll(id, 12);
    EXPECT_TRUE(shows(
        id,
        [](const Words& w) {
            return has_phrase(w, {"Unsaved", "changes"});
        },
        words, 60s))
        << joined(words);
    EXPECT_EQ(read_config()["plugins"]["ai"]["baseUrl"], "");

    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

// A recap is cut to one line in the live events on Now playing; hovering it shows all of it, in a
// tooltip whose lines wrap within the window, down to its last word.
TEST_F(PluginsWindow, ALongRecapReadsWholeInItsTooltip) {
    std::string recap = "What a session.";
    for (int n = 1; n <= 30; ++n) recap += " Round " + std::to_string(n) + " went well.";
    recap += " The night ended in Zanzibar.";
    FakeSite model(FakeSite::Scheme::Http);
    model.set_handler("/api/chat", [recap](const FakeRequest&) {
        Json body{
            {"message", Json{{"role", "assistant"}, {"content", recap}}}, {"prompt_eval_count", 1}, {"eval_count", 1}};
        return FakeReply(200, json_dump(body), {{"Content-Type", "application/json"}});
    });
    const Json ai{{"enabled", true}, {"provider", "ollama"}, {"baseUrl", model.base_url() + "/"}, {"model", "m"}};
    write_config(Json{{"port", free_port()}, {"obs", Json{{"enabled", false}}}, {"plugins", Json{{"ai", ai}}}});
    Program program(kProgram, {}, env({{"QUORREL_PAGE", "aihelper"}}));
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();

    // The running helper's "Recap" button stands under its status line, at the left of the card's
    // content like the description, above "Settings" (the recogniser does not read its spaced
    // capitals).
    Words words;
    const auto settings = settled_word(
        id, [](const Words& w) { return find_word(w, "ready").has_value() && find_word(w, "Optional."); }, "Settings",
        words);
    ASSERT_TRUE(settings) << joined(words) << program.err_so_far();
    const Word status = *find_word(words, "ready");
    const int recap_x = find_word(words, "Optional.")->x + 25, recap_y = (status.y + status.h + settings->y) / 2;
    EXPECT_TRUE(m_screen.click_until(id, recap_x, recap_y, [&] { return !model.requests().empty(); })) << joined(words);

    // Now playing, the side bar's first row; the recap is the newest live event.
    const Rgb accent{255, 46, 136};
    EXPECT_TRUE(m_screen.click_until(id, 120, 80 + 22,
                                     [&](const RgbaImage& image) { return pixel_is(image, 17, 80 + 20, accent); }));
    const auto title = settled_word(
        id, [](const Words& w) { return find_word(w, "Session").has_value() && find_word(w, "recap"); }, "Session",
        words);
    ASSERT_TRUE(title) << joined(words);
    for (const auto& word : words)
        if (std::abs(word.y - title->y) < 10) {
            EXPECT_EQ(word.text.find("Zanzibar"), std::string::npos) << "a cut row";
        }

    const auto tooltip_read = [&](const Words& w) {
        for (const auto& word : w)
            if (word.y > title->y && word.text.find("Zanzibar") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(m_screen.act_until(
        id,
        [&] {
            m_screen.tool("/usr/bin/xdotool",
                          {"mousemove", "--window", id, std::to_string(title->cx()), std::to_string(title->cy())});
        },
        [&] { return tooltip_read(words = read_words(id)); }))
        << joined(words);

    Exit exit = stop_program(program);
    EXPECT_EQ(exit.code, 0) << exit.err;
}
