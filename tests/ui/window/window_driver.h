#pragma once
// Driving the real program's window on a private Xvfb display as a user does: xdotool resizes the
// window, moves the pointer and clicks and types; the program's own text recognition ("--ocr")
// reads the window's picture back as words with their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "ui/icon.h"
#include "ui/window/display_driver.h"

namespace quorrel::e2e {

struct OcrWord {
    int x = 0, y = 0, w = 0, h = 0;
    std::string text;
};

// One line of words read left to right.
struct OcrLine {
    int y = 0;
    std::string text;
};

class WindowDriver : public DisplayDriver {
public:
    WindowDriver(std::string program, std::string display)
        : DisplayDriver(std::move(display)), m_program(std::move(program)) {}

    void resize(const std::string& id, int width, int height) const {
        Exit sized = tool("/usr/bin/xdotool", {"windowsize", id, std::to_string(width), std::to_string(height)});
        ASSERT_EQ(sized.code, 0) << sized.err;
        ASSERT_TRUE(peers::wait_until(
            [&] {
                auto image = picture(id);
                return image && image->width == width && image->height == height;
            },
            std::chrono::seconds(30)));
    }

    // The words the program's text recognition reads in a PNG file.
    std::vector<OcrWord> read_words(const std::filesystem::path& png) const {
        Exit read = run_program(m_program, {"--ocr", png.string()}, {}, std::chrono::seconds(120));
        EXPECT_EQ(read.code, 0) << read.err;
        std::vector<OcrWord> words;
        std::istringstream lines(read.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            OcrWord word;
            if (fields >> word.x >> word.y >> word.w >> word.h >> word.text) words.push_back(word);
        }
        return words;
    }

    // The same, read from the picture enlarged twice, grey and inverted, which the recogniser
    // needs for the window's small light-on-dark text; the boxes are in the picture's pixels.
    std::vector<OcrWord> read_words_enlarged(const std::filesystem::path& png) const {
        std::filesystem::path enlarged = png;
        enlarged.replace_extension(".enlarged.png");
        Exit convert = run_program("/usr/bin/convert",
                                   {png.string(), "-resize", "200%", "-colorspace", "Gray", "-negate", enlarged.string()},
                                   {}, std::chrono::seconds(60));
        EXPECT_EQ(convert.code, 0) << convert.err;
        std::vector<OcrWord> words = read_words(enlarged);
        for (auto& w : words) w.x /= 2, w.y /= 2, w.w /= 2, w.h /= 2;
        return words;
    }

    // The words grouped into lines (words whose middles lie within half a word's height), top to
    // bottom, each read left to right.
    static std::vector<OcrLine> lines_of(std::vector<OcrWord> words) {
        std::sort(words.begin(), words.end(), [](const OcrWord& a, const OcrWord& b) { return a.y + a.h / 2 < b.y + b.h / 2; });
        std::vector<std::vector<OcrWord>> groups;
        for (const auto& word : words) {
            const int middle = word.y + word.h / 2;
            if (!groups.empty()) {
                const OcrWord& last = groups.back().back();
                if (std::abs(middle - (last.y + last.h / 2)) * 2 <= std::max({last.h, word.h, 12})) {
                    groups.back().push_back(word);
                    continue;
                }
            }
            groups.push_back({word});
        }
        std::vector<OcrLine> out;
        for (auto& group : groups) {
            std::sort(group.begin(), group.end(), [](const OcrWord& a, const OcrWord& b) { return a.x < b.x; });
            OcrLine line{group.front().y, ""};
            for (const auto& word : group) line.text += (line.text.empty() ? "" : " ") + word.text;
            out.push_back(line);
        }
        return out;
    }

    // The first line that contains `text`, or none.
    static std::optional<OcrLine> find_line(const std::vector<OcrLine>& lines, const std::string& text) {
        for (const auto& line : lines)
            if (line.text.find(text) != std::string::npos) return line;
        return std::nullopt;
    }

    // The same for a text whose letters matter less than its presence: the recogniser now and then
    // joins two words or misreads a letter ("Addthe overiay"), so spaces do not count and a text
    // of eight or more letters may be one letter off for every eight.
    static std::optional<OcrLine> find_line_loosely(const std::vector<OcrLine>& lines, const std::string& text) {
        if (auto exact = find_line(lines, text)) return exact;
        const std::string wanted = without_spaces(text);
        const size_t allowed = wanted.size() / 8;
        if (allowed == 0) return std::nullopt;
        for (const auto& line : lines)
            if (fewest_edits_within(without_spaces(line.text), wanted) <= allowed) return line;
        return std::nullopt;
    }

    // The fewest letters to add, drop or change in `wanted` to find it anywhere inside `text`.
    static size_t fewest_edits_within(const std::string& text, const std::string& wanted) {
        // Column by column over `text`; a match may start at any column, so the top row stays 0.
        std::vector<size_t> column(wanted.size() + 1);
        for (size_t i = 0; i <= wanted.size(); ++i) column[i] = i;
        size_t best = column.back();
        for (char c : text) {
            size_t diagonal = column[0];
            for (size_t i = 1; i <= wanted.size(); ++i) {
                const size_t above = column[i];
                column[i] = std::min({above + 1, column[i - 1] + 1, diagonal + (wanted[i - 1] == c ? 0 : 1)});
                diagonal = above;
            }
            best = std::min(best, column.back());
        }
        return best;
    }

    static std::string all_text(const std::vector<OcrLine>& lines) {
        std::string text;
        for (const auto& line : lines) text += line.text + "\n";
        return text;
    }

private:
    std::string m_program;
};

// The runs of pixels in row y, from x = from on, whose colour is not `background`: [start, end).
// The window's 1-px outline at the right edge is not part of the page, so the row ends before it.
inline std::vector<std::pair<int, int>> runs_unlike(const RgbaImage& image, int y, int from, Rgb background) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    const int end = image.width - 1;
    for (int x = from; x < end; ++x) {
        const bool other = !(pixel_at(image, x, y) == background);
        if (other && start < 0) start = x;
        if (!other && start >= 0) {
            runs.emplace_back(start, x);
            start = -1;
        }
    }
    if (start >= 0) runs.emplace_back(start, end);
    return runs;
}

}  // namespace quorrel::e2e
