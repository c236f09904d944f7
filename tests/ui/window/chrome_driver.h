#pragma once
// Driving the real program's window as a user does, on a private X display: xdotool moves the
// pointer and presses the button, ImageMagick's import pictures the window, xprop reads what the
// window manager says about it, and the program's own text recognition reads texts off the
// picture (enlarged three times, which small light-on-dark text needs).
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program.h"
#include "ocr/ocr.h"
#include "peers/wait_until.h"
#include "ui/icon.h"
#include "ui/window/display_driver.h"

namespace quorrel::e2e {

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

class ChromeDriver : public DisplayDriver {
public:
    explicit ChromeDriver(std::string display) : DisplayDriver(std::move(display)) {}

    std::optional<WindowGeometry> geometry(const std::string& id) const {
        Exit out = tool("/usr/bin/xdotool", {"getwindowgeometry", "--shell", id});
        if (out.code != 0) return std::nullopt;
        WindowGeometry g;
        std::istringstream lines(out.out);
        std::string line;
        int found = 0;
        while (std::getline(lines, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") g.x = value, ++found;
            if (key == "Y") g.y = value, ++found;
            if (key == "WIDTH") g.width = value, ++found;
            if (key == "HEIGHT") g.height = value, ++found;
        }
        if (found != 4) return std::nullopt;
        return g;
    }

    // Waits until the text read in `box` of the window contains `wanted`; the last text read goes
    // to `read`.
    bool reads(const std::string& id, Box box, const std::string& wanted, std::string* read = nullptr) const {
        std::string last;
        bool ok = peers::wait_until(
            [&] {
                auto image = picture(id);
                if (!image) return false;
                last = text_in(*image, box);
                return last.find(wanted) != std::string::npos;
            },
            kShowLimit);
        if (read != nullptr) *read = last;
        return ok;
    }

    // The items of the top bar's title-bar group from column `right` leftwards (the skin menu, the
    // pills, the badges): the runs of row 40 that differ from the background, each padded with
    // background for the recogniser, which reads one item alone far better than the whole row.
    static std::vector<Box> title_items(const RgbaImage& image, int right) {
        std::vector<Box> items;
        auto at = [&](int x) { return &image.pixels[(size_t(40) * image.width + x) * 4]; };
        const uint8_t* bg = at(right);
        auto is_bg = [&](int x) { return std::equal(bg, bg + 3, at(x)); };
        int end = -1;
        for (int x = right; x >= 300; --x) {
            if (!is_bg(x) && end < 0) end = x;
            if (is_bg(x) && end >= 0) {
                items.push_back(Box{x + 1 - 6, 16, end - x + 12, 48});
                end = -1;
            }
        }
        return items;
    }

    // Waits until one item of the title-bar group left of column `right` reads `wanted`; the
    // last texts read go to `read`. Its box goes to `found`.
    bool title_item_reads(const std::string& id, int right, const std::string& wanted, std::string* read = nullptr,
                          Box* found = nullptr) const {
        std::string last;
        bool ok = peers::wait_until(
            [&] {
                auto image = picture(id);
                if (!image) return false;
                last.clear();
                for (const Box& box : title_items(*image, right)) {
                    const std::string text = text_in(*image, box);
                    last += "[" + text + "]";
                    if (text.find(wanted) != std::string::npos) {
                        if (found != nullptr) *found = box;
                        return true;
                    }
                }
                return false;
            },
            kShowLimit);
        if (read != nullptr) *read = last;
        return ok;
    }

    // Moves the pointer to (x, y) of the window and gives the window a moment to see it there
    // before the next step (a press in the same batch of events would land where it was before).
    void move_to(const std::string& id, int x, int y) const {
        tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        settle();
    }
    void move_by(int dx, int dy) const {
        tool("/usr/bin/xdotool", {"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
        settle();
    }
    void press() const {
        tool("/usr/bin/xdotool", {"mousedown", "1"});
        settle();
    }
    void release() const {
        tool("/usr/bin/xdotool", {"mouseup", "1"});
        settle();
    }
    void click(const std::string& id, int x, int y) const {
        move_to(id, x, y);
        tool("/usr/bin/xdotool", {"click", "1"});
        settle();
    }
    void double_click(const std::string& id, int x, int y) const {
        move_to(id, x, y);
        tool("/usr/bin/xdotool", {"click", "--repeat", "2", "--delay", "100", "1"});
        settle();
    }

    // A property of the window as xprop prints it.
    std::string property(const std::string& id, const std::string& name) const {
        return tool("/usr/bin/xprop", {"-id", id, name}).out;
    }

    // The words read in `box` of `image`, their boxes in window pixels.
    static std::vector<OcrWord> words_in(const RgbaImage& image, Box box) {
        constexpr int kScale = 3;
        box.width = std::min(box.width, image.width - box.x);
        box.height = std::min(box.height, image.height - box.y);
        if (box.width <= 0 || box.height <= 0) return {};
        WindowPicture picture;
        picture.width = box.width * kScale;
        picture.height = box.height * kScale;
        picture.pixels.resize(size_t(picture.width) * picture.height * 4);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const uint8_t* from =
                    &image.pixels[(size_t(box.y + y / kScale) * image.width + box.x + x / kScale) * 4];
                uint8_t* to = &picture.pixels[(size_t(y) * picture.width + x) * 4];
                to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = 255;
            }
        auto words = ocr_picture(picture);
        if (!words) return {};
        for (auto& word : *words) {
            word.x = box.x + word.x / kScale;
            word.y = box.y + word.y / kScale;
            word.width /= kScale;
            word.height /= kScale;
        }
        return *words;
    }

    // The words read in `box` of `image`, separated by single spaces.
    static std::string text_in(const RgbaImage& image, Box box) {
        std::string text;
        for (const auto& word : words_in(image, box)) text += (text.empty() ? "" : " ") + word.text;
        return text;
    }

private:
    // One frame of the program after an input step (it draws a frame for every event).
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
};

}  // namespace quorrel::e2e
