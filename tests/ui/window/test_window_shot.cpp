// The window as a user sees it: the real program on a private Xvfb display with software OpenGL
// and the demonstration data, pictured through its screenshot mode. The PNG is read back with
// cairo (libpng) and checked with zlib's checksums.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <filesystem>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/http_client.h"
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


uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

struct Shot {
    Exit exit;
    std::string png;
    RgbaImage image;
    Rgb at(int x, int y) const { return pixel_at(image, x, y); }
};

class WindowShot : public XvfbSuite {
protected:
    Env env(const std::optional<std::string>& shot, const std::optional<std::string>& page) {
        return program_env(s_xvfb->name(), m_home.path(),
                           {{"QUORREL_DEMO", "1"}, {"QUORREL_SHOT", shot}, {"QUORREL_PAGE", page}});
    }

    void write_config(const std::string& json) { peers::write_file(m_home / "config.json", json); }

    Shot take(const std::optional<std::string>& page = std::nullopt) {
        Shot shot;
        const auto path = m_out / "window.png";
        shot.exit = run_program(kProgram, {"--port", "0"}, env(path.string(), page), 120s);
        shot.png = peers::read_whole_file(path);
        auto image = decode_png_rgba(reinterpret_cast<const unsigned char*>(shot.png.data()), shot.png.size());
        if (image) shot.image = std::move(*image);
        return shot;
    }

    // The rows below the side bar's header (the mark is an accent square too) where column x has
    // exactly this colour.
    static std::vector<int> rows_with(const Shot& shot, int x, Rgb colour) {
        std::vector<int> rows;
        for (int y = 64; y < shot.image.height; ++y)
            if (shot.at(x, y) == colour) rows.push_back(y);
        return rows;
    }

    peers::TempFolder m_home{"home"};
    peers::TempFolder m_out{"shot"};
};

const Rgb kNeonPanel{21, 14, 38}, kNeonBg{11, 7, 22}, kNeonAccent{255, 46, 136}, kNeonTint{56, 19, 53};

}  // namespace

TEST_F(WindowShot, ThePictureIsAnExactStoredPngOfTheWholeWindow) {
    peers::write_file(m_out / "window.png", std::string(6000000, 'x'));  // an older, longer file
    Shot shot = take();
    EXPECT_EQ(shot.exit.code, 0) << shot.exit.err;
    const std::string& f = shot.png;
    ASSERT_EQ(f.size(), 4097178u) << shot.exit.err;
    EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR: 1280 x 800, depth 8, colour type 6, no interlace.
    EXPECT_EQ(f.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(f, 16), 1280u);
    EXPECT_EQ(be32(f, 20), 800u);
    EXPECT_EQ(f.substr(24, 5), std::string("\x08\x06\x00\x00\x00", 5));
    // Every chunk's CRC, as zlib computes it.
    size_t at = 8;
    std::vector<std::string> types;
    while (at + 12 <= f.size()) {
        uint32_t length = be32(f, at);
        ASSERT_LE(at + 12 + length, f.size());
        types.push_back(f.substr(at + 4, 4));
        uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(f.data() + at + 4), length + 4);
        EXPECT_EQ(be32(f, at + 8 + length), crc) << types.back();
        at += 12 + length;
    }
    EXPECT_EQ(at, f.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // One zlib stream of 62 full stored blocks and a last one of 0x835E bytes.
    const size_t idat = 41;
    EXPECT_EQ(f.substr(idat, 2), "\x78\x01");
    std::string raw;
    size_t p = idat + 2;
    for (int block = 0; block < 63; ++block) {
        const bool last = block == 62;
        std::string header = f.substr(p, 5);
        if (!last)
            EXPECT_EQ(header, std::string("\x00\xFF\xFF\x00\x00", 5)) << block;
        else
            EXPECT_EQ(header, std::string("\x01\x5E\x83\xA1\x7C", 5));
        size_t length = last ? 0x835E : 0xFFFF;
        raw.append(f, p + 5, length);
        p += 5 + length;
    }
    ASSERT_EQ(raw.size(), 4096800u);
    EXPECT_EQ(be32(f, p), adler32(1, reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
    ASSERT_EQ(shot.image.width, 1280);
    ASSERT_EQ(shot.image.height, 800);
    // Rows are top first: the side bar's header is at the top, its feed card at the bottom.
    EXPECT_EQ(shot.at(8, 500), kNeonPanel);
    EXPECT_EQ(shot.at(262, 500), kNeonBg);
}

TEST_F(WindowShot, TheSelectedRowMoves48PixelsPerPage) {
    struct Case {
        std::optional<std::string> page;
        int rows_down;
    };
    const Case cases[] = {{std::nullopt, 0}, {"settings", 5}, {"AI Helper", 0}, {"overlay", 4}};
    for (const auto& c : cases) {
        Shot shot = take(c.page);
        ASSERT_EQ(shot.exit.code, 0) << shot.exit.err;
        ASSERT_EQ(shot.image.width, 1280);
        // The 3-px accent bar runs down the row's left edge; the tint fills the rest of the row.
        std::vector<int> bar = rows_with(shot, 17, kNeonAccent);
        ASSERT_FALSE(bar.empty()) << c.page.value_or("(unset)");
        std::vector<int> beside = rows_with(shot, 20, kNeonAccent);
        EXPECT_TRUE(beside.empty()) << "the bar is 3 px wide";
        EXPECT_EQ(bar.front(), 80 + 48 * c.rows_down) << c.page.value_or("(unset)");
        EXPECT_GE(bar.back() - bar.front(), 40);
        EXPECT_LE(bar.back() - bar.front(), 44);
        EXPECT_EQ(shot.at(220, bar.front() + 22), kNeonTint);
        EXPECT_EQ(shot.at(220, bar.front() + 22 + 48), kNeonPanel) << "the next row is not selected";
    }
}

TEST_F(WindowShot, SkinNamesMatchWholeAndWithoutCase) {
    struct Case {
        const char* skin;
        Rgb panel, bg;
    };
    const Case cases[] = {
        {"DAYLIGHT", {255, 255, 255}, {244, 245, 250}},
        {"tombwatch", {21, 18, 19}, {11, 10, 10}},
        {"Pastel", {21, 27, 35}, {13, 17, 23}},
        {"Neon ", {21, 27, 35}, {13, 17, 23}},
    };
    for (const auto& c : cases) {
        write_config(std::string("{\"skin\": \"") + c.skin + "\"}");
        Shot shot = take();
        ASSERT_EQ(shot.exit.code, 0) << shot.exit.err;
        ASSERT_EQ(shot.image.width, 1280) << c.skin;
        EXPECT_EQ(shot.at(8, 500), c.panel) << c.skin;
        EXPECT_EQ(shot.at(262, 500), c.bg) << c.skin;
    }
}

TEST_F(WindowShot, TheZoomScalesTheSideBarInsideTheSameWindow) {
    struct Case {
        const char* scale;
        int last_panel_column, first_page_column;  // the edge lies between them (396.8, 223.2, 297.6)
        int height;  // 2.0 zooms by 1.6, whose smallest window is 896 high (and 1376 wide, more than
                     // the screen allows)
    };
    const Case cases[] = {{"2.0", 395, 397, 896}, {"0.5", 222, 224, 800}, {"1.2", 296, 298, 800}};
    for (const auto& c : cases) {
        write_config(std::string("{\"uiScale\": ") + c.scale + "}");
        Shot shot = take();
        ASSERT_EQ(shot.exit.code, 0) << shot.exit.err;
        ASSERT_EQ(shot.image.width, 1280) << "the window keeps its pixel size";
        ASSERT_EQ(shot.image.height, c.height);
        EXPECT_EQ(shot.at(c.last_panel_column, 500), kNeonPanel) << c.scale;
        EXPECT_EQ(shot.at(c.first_page_column, 500), kNeonBg) << c.scale;
    }
}

TEST_F(WindowShot, AMissingFolderIsReportedAndTheProgramStillEndsWell) {
    const auto path = m_out / "missing" / "window.png";
    Exit exit = run_program(kProgram, {"--port", "0"}, env(path.string(), std::nullopt), 120s);
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_NE(exit.err.find("screenshot failed: No such file or directory\n"), std::string::npos) << exit.err;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WindowShot, AnEmptyShotVariableLeavesTheWindowOpen) {
    Program program(kProgram, {"--port", "0"}, env(std::string(), std::nullopt));
    // Started (its feed server listens, so its SIGTERM handler is in place) before the time counts:
    // loading the program can take seconds on a busy machine.
    ASSERT_TRUE(peers::wait_until([&] { return peers::process_listens_on(program.pid(), 0); }, 60s))
        << program.err_so_far();
    // Far longer than the mode's 1.5 s: the window must still be there.
    EXPECT_FALSE(peers::wait_until([&] { return !program.running(); }, 5s)) << program.err_so_far();
    program.signal(SIGTERM);
    Exit exit = program.wait(60s);
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.err.find("screenshot"), std::string::npos);
}

TEST_F(WindowShot, PageTitlesReadUpperCased) {
    struct Case {
        const char* page;
        const char* title;
    };
    const Case cases[] = {{"overlay", "OVERLAY"}, {"settings", "SETTINGS"}};
    for (const auto& c : cases) {
        Shot shot = take(std::string(c.page));
        ASSERT_EQ(shot.exit.code, 0) << shot.exit.err;
        // The program's own text recognition reads the picture back.
        Exit read = run_program(kProgram, {"--ocr", (m_out / "window.png").string()}, {}, 120s);
        ASSERT_EQ(read.code, 0) << read.err;
        EXPECT_NE(read.out.find(c.title), std::string::npos) << read.out;
    }
}
