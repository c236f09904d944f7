#pragma once
// The first steps of every window test on a private X display: running the X tools against that
// display, finding the program's window once it is mapped, picturing it with ImageMagick's import,
// and clicking and typing into it with xdotool so that each input is seen to take effect.
//
// On a busy machine the window may take seconds for a frame, and its first frames are drawn before
// its fonts are built, with everything in other places. An input made then can land beside its
// target or go into nothing. So a test finds its target in a settled picture (`settled`), and makes
// every click and every text it types with a check of what the window shows afterwards
// (`click_until`, `fill_until`, `act_until`): the input is made once more when the window does not
// show its result in time, and the test fails only when the second input fails too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "e2e/program.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "ui/icon.h"

namespace quorrel::e2e {

class DisplayDriver {
public:
    explicit DisplayDriver(std::string display) : m_display(std::move(display)) {}

    // The recogniser now and then puts a space inside a word or takes one out between two
    // ("127 .0.0.1", "Addthe"): texts whose spacing does not matter are compared without spaces.
    static std::string without_spaces(const std::string& text) {
        std::string out;
        for (char c : text)
            if (c != ' ') out += c;
        return out;
    }

    // Runs one of the X tools (xdotool, import, xprop, xclip) against the display.
    Exit tool(const std::string& path, const std::vector<std::string>& args) const {
        return run_program(path, args, {{"DISPLAY", m_display}}, std::chrono::seconds(30));
    }

    // The program's window id once it is mapped; empty when none appears within a minute.
    std::string window_id() const {
        std::string id;
        peers::wait_until(
            [&] {
                Exit found = tool("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Quorrel Desktop$"});
                std::istringstream lines(found.out);
                std::getline(lines, id);
                return found.code == 0 && !id.empty();
            },
            std::chrono::seconds(60));
        return id;
    }

    // Moves the pointer to (x, y) of the window, gives a frame to see it there, and clicks. Tests
    // check what the click did with click_until.
    void click(const std::string& id, int x, int y) const {
        Exit moved = tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        ASSERT_EQ(moved.code, 0) << moved.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Exit clicked = tool("/usr/bin/xdotool", {"click", "1"});
        ASSERT_EQ(clicked.code, 0) << clicked.err;
    }

    // Keys and text go to the window that has the keyboard, with `delay_ms` between keystrokes; 0
    // sends them all at once, far faster than the window draws its frames.
    void keys(const std::vector<std::string>& names, int delay_ms = 60) const {
        std::vector<std::string> args{"key", "--delay", std::to_string(delay_ms)};
        args.insert(args.end(), names.begin(), names.end());
        Exit pressed = tool("/usr/bin/xdotool", args);
        ASSERT_EQ(pressed.code, 0) << pressed.err;
    }

    void type(const std::string& text, int delay_ms = 40) const {
        Exit typed = tool("/usr/bin/xdotool", {"type", "--delay", std::to_string(delay_ms), text});
        ASSERT_EQ(typed.code, 0) << typed.err;
    }

    // The window as it shows now; the PNG file is also kept at `keep` when one is given.
    std::optional<RgbaImage> picture(const std::string& id, const std::filesystem::path& keep = {}) const {
        Exit shot = tool("/usr/bin/import", {"-window", id, "png:-"});
        if (shot.code != 0) return std::nullopt;
        auto image = decode_png_rgba(reinterpret_cast<const unsigned char*>(shot.out.data()), shot.out.size());
        if (!image) return std::nullopt;
        if (!keep.empty()) peers::write_file(keep, shot.out);
        return *image;
    }

    // How long the window is given to show the result of one input, or to settle: a frame can take
    // seconds on a busy machine, and reading a picture's words takes seconds more.
    static constexpr std::chrono::seconds kShowLimit{60};

    // Whether `shown` holds now: a check of the window's picture (given the picture) or of
    // something else the input changes (given nothing), such as a saved file or the clipboard.
    template <class Shown>
    bool holds(const std::string& id, Shown& shown) const {
        if constexpr (std::is_invocable_r_v<bool, Shown&, const RgbaImage&>) {
            auto image = picture(id);
            return image && shown(*image);
        } else {
            return shown();
        }
    }

    // Waits until `shown` holds (see holds).
    template <class Shown>
    bool shows(const std::string& id, Shown shown, std::chrono::milliseconds limit = kShowLimit) const {
        return peers::wait_until([&] { return holds(id, shown); }, limit);
    }

    // What `find` finds in the window once two pictures in a row give the same answer (an optional
    // or a pointer-like value that tells whether anything was found): the window has settled, so a
    // click there lands on what was found. Nothing when the window does not settle within `limit`.
    template <class Find>
    auto settled(const std::string& id, Find find, std::chrono::milliseconds limit = kShowLimit) const
        -> std::decay_t<decltype(find(std::declval<const RgbaImage&>()))> {
        using Answer = std::decay_t<decltype(find(std::declval<const RgbaImage&>()))>;
        Answer last{}, answer{};
        peers::wait_until(
            [&] {
                auto image = picture(id);
                if (!image) return false;
                Answer now = find(*image);
                const bool same = now && last && *now == *last;
                last = std::move(now);
                if (same) answer = last;
                return same;
            },
            limit);
        return answer;
    }

    // Makes an input with `act` and waits until the window shows its result (`shown`, see holds);
    // when it does not within `limit`, makes it once more. An `act` that looks for its target looks
    // again each time it runs, so that the second input goes where the target is then. False when
    // the second input does not show either.
    template <class Act, class Shown>
    bool act_until(const std::string& id, Act act, Shown shown, std::chrono::milliseconds limit = kShowLimit) const {
        for (int attempt = 1;; ++attempt) {
            act();
            if (shows(id, shown, limit)) return true;
            if (attempt == 2) return false;
            std::cerr << "the window did not show the input's result within " << limit.count()
                      << " ms; the input is made once more\n";
        }
    }

    // Clicks (x, y) of the window until it shows the click's result.
    template <class Shown>
    bool click_until(const std::string& id, int x, int y, Shown shown,
                     std::chrono::milliseconds limit = kShowLimit) const {
        return act_until(
            id, [&] { click(id, x, y); }, shown, limit);
    }

    // Clicks what `find` finds in a settled picture (an optional of anything with an x and a y)
    // until the window shows the click's result. The target is found again for the second click:
    // a page that drew its first frames before its fonts were built can keep such a frame for
    // seconds on a busy machine, and what was found in it lies elsewhere once the fonts are there.
    template <class Find, class Shown>
    bool click_until(const std::string& id, Find find, Shown shown,
                     std::chrono::milliseconds limit = kShowLimit) const {
        return act_until(
            id,
            [&] {
                if (auto at = settled(id, find)) click(id, at->x, at->y);
            },
            shown, limit);
    }

    // Clicks the text field at (x, y), empties it (all of it selected and deleted) and types `text`,
    // until the window shows the text's result: the field is emptied before the second typing, so
    // the text is never there twice.
    template <class Shown>
    bool fill_until(const std::string& id, int x, int y, const std::string& text, Shown shown,
                    std::chrono::milliseconds limit = kShowLimit) const {
        return act_until(
            id, [&] { fill(id, x, y, text); }, shown, limit);
    }

    // The same for the field `find` finds in a settled picture, found again for the second typing.
    template <class Find, class Shown>
    bool fill_until(const std::string& id, Find find, const std::string& text, Shown shown,
                    std::chrono::milliseconds limit = kShowLimit) const {
        return act_until(
            id,
            [&] {
                if (auto at = settled(id, find)) fill(id, at->x, at->y, text);
            },
            shown, limit);
    }

    // Types `text` into the field that has the keyboard until the window shows its result; before
    // the second typing the field's text is selected and deleted.
    template <class Shown>
    bool type_until(const std::string& id, const std::string& text, Shown shown,
                    std::chrono::milliseconds limit = kShowLimit) const {
        bool again = false;
        return act_until(
            id,
            [&] {
                if (std::exchange(again, true)) keys({"ctrl+a", "BackSpace"});
                type(text);
            },
            shown, limit);
    }

    // Clicks the text field at (x, y), empties it (all of it selected and deleted) and types `text`.
    // Tests check what the text did with fill_until.
    void fill(const std::string& id, int x, int y, const std::string& text) const {
        click(id, x, y);
        keys({"ctrl+a", "BackSpace"});
        type(text);
    }

private:
    std::string m_display;
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline Rgb pixel_at(const RgbaImage& image, int x, int y) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return Rgb{p[0], p[1], p[2]};
}

// Whether (x, y) lies in the picture and has exactly that colour.
inline bool pixel_is(const RgbaImage& image, int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    return pixel_at(image, x, y) == c;
}

}  // namespace quorrel::e2e
