#pragma once
// The first steps of every window test on a private X display: running the X tools against that
// display, finding the program's window once it is mapped, and picturing it with ImageMagick's
// import.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "ui/icon.h"

namespace quorrel::e2e {

class DisplayDriver {
public:
    explicit DisplayDriver(std::string display) : m_display(std::move(display)) {}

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

    // Moves the pointer to (x, y) of the window, gives a frame to see it there, and clicks.
    void click(const std::string& id, int x, int y) const {
        Exit moved = tool("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        ASSERT_EQ(moved.code, 0) << moved.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Exit clicked = tool("/usr/bin/xdotool", {"click", "1"});
        ASSERT_EQ(clicked.code, 0) << clicked.err;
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
