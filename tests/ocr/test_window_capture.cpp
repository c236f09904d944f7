// Window capture against a real X server: each test starts its own Xvfb, draws windows on it with
// XCB (and feh, a separate program that repaints on its own), and captures them.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/child_process.h"
#include "peers/temp_folder.h"
#include "peers/xvfb_display.h"
#include "platform/window_capture.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;

// The test picture: every pixel differs from its neighbours in some channel, so a shifted or
// partly stale capture cannot pass for the real one.
std::array<std::uint8_t, 3> pattern_bgr(int x, int y) {
    // Each channel wraps to one byte: at (1, 0) the pixel is {3, 0, 7}, and at (100, 0) the first
    // channel is 300 mod 256 = 44. The order is blue, green, red, the same order the pixmap rows
    // and pattern_mismatches use.
    return {static_cast<std::uint8_t>(x * 3 + y), static_cast<std::uint8_t>(y * 5 + (x >> 3)),
            static_cast<std::uint8_t>(x * 7 + y * 13)};
}

// Windows of our own on the test display, drawn by the server itself from a background pixmap.
class TestWindows {
public:
    // xcb_connect returns a connection object even when it fails, so callers must check ok()
    // before use, as SetUp does.
    explicit TestWindows(const std::string& display) {
        m_c = xcb_connect(display.c_str(), nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }
    // When the connection closes, the server frees what it created, so each test's windows
    // disappear together with its TestWindows.
    ~TestWindows() { xcb_disconnect(m_c); }
    bool ok() const { return xcb_connection_has_error(m_c) == 0; }

    // The defaults make a 400x400 window with the pattern, class QuorrelTest and title 'Quorrel
    // Test' at the origin, which matches the capture call most tests make.
    struct Spec {
        int x = 0, y = 0, width = 400, height = 400, border = 0;
        std::string instance = "quorreltest", klass = "QuorrelTest";
        std::string title = "Quorrel Test";
        bool title_latin1 = false;    // WM_NAME only, as STRING, instead of _NET_WM_NAME
        std::optional<std::uint32_t> color;  // plain colour instead of the test pattern
        bool map = true;
    };

    // Every window is set up in full (background, class, title) before it is mapped, and sync()
    // makes sure the server has handled all of it before any capture looks. Windows created later
    // stack above earlier ones.
    xcb_window_t create(const Spec& spec) {
        const xcb_window_t window = xcb_generate_id(m_c);
        std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
        // XCB takes values in ascending order of the mask bits: background pixel, border pixel,
        // then override-redirect set to 1, so no window manager moves or decorates the window.
        const std::array<std::uint32_t, 3> values{spec.color.value_or(0), 0x00FF00FF, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_screen->root, static_cast<std::int16_t>(spec.x),
                          static_cast<std::int16_t>(spec.y), static_cast<std::uint16_t>(spec.width),
                          static_cast<std::uint16_t>(spec.height), static_cast<std::uint16_t>(spec.border),
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, mask, values.data());
        // Windows with the pattern get it as their background pixmap, so the server itself
        // repaints them whenever they are uncovered.
        if (!spec.color) set_pattern_background(window, spec.width, spec.height);
        // WM_CLASS holds the instance and then the class, each ending in a NUL byte.
        const std::string wm_class = spec.instance + '\0' + spec.klass + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
        set_title(window, spec.title, spec.title_latin1);
        if (spec.map) xcb_map_window(m_c, window);
        sync();
        return window;
    }

    // Exactly one of the two properties is set: the Latin-1 WM_NAME or the UTF-8 _NET_WM_NAME.
    // This lets a test check how the capture reads each of them.
    void set_title(xcb_window_t window, const std::string& title, bool latin1) {
        if (latin1) {
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(title.size()), title.data());
        } else {
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                                static_cast<std::uint32_t>(title.size()), title.data());
        }
    }

    // Writes the root window's _NET_ACTIVE_WINDOW property directly; with an empty class, the
    // capture looks only at the window named there.
    void set_active(xcb_window_t window) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_screen->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                            32, 1, &window);
        sync();
    }
    void unmap(xcb_window_t window) {
        xcb_unmap_window(m_c, window);
        sync();
    }
    void destroy(xcb_window_t window) {
        xcb_destroy_window(m_c, window);
        sync();
    }
    // A round trip: the reply to GetInputFocus comes only after the server has handled every
    // earlier request on this connection, so later checks see their effects.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    // Interns the name and creates the atom if it does not exist yet; a failed reply gives
    // XCB_ATOM_NONE.
    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    // Whether a window of `klass` exists among the root's children (feh shows its window late).
    bool has_class(const std::string& klass) {
        // Only direct children of the root are searched, and only the first 64 32-bit units (256
        // bytes) of WM_CLASS are read; the name may match anywhere in instance or class.
        auto* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_screen->root), nullptr);
        bool found = false;
        if (tree != nullptr) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
                auto* p = xcb_get_property_reply(
                    m_c, xcb_get_property(m_c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
                if (p != nullptr) {
                    std::string value(static_cast<const char*>(xcb_get_property_value(p)),
                                      static_cast<std::size_t>(xcb_get_property_value_length(p)));
                    found = value.find(klass) != std::string::npos;
                    std::free(p);
                }
            }
            std::free(tree);
        }
        return found;
    }

private:
    // Fills a pixmap of the window's size with the pattern, 4 bytes per pixel (blue, green, red
    // and an unused byte), and sets it as the window background. Freeing the pixmap and the GC
    // right afterwards is allowed because the window keeps the background it was given.
    void set_pattern_background(xcb_window_t window, int width, int height) {
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, m_screen->root_depth, pixmap, window, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height));
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
        // A few rows per request keeps each under the server's request size limit.
        const int rows_per_put = 32;
        // For 420 rows the strips start at 0, 32, …, 416, and the last one has 4 rows; a full
        // strip 480 pixels wide is 480*32*4 = 61440 bytes.
        for (int y0 = 0; y0 < height; y0 += rows_per_put) {
            const int rows = std::min(rows_per_put, height - y0);
            std::vector<std::uint8_t> data;
            data.reserve(static_cast<std::size_t>(width * rows * 4));
            for (int y = y0; y < y0 + rows; ++y) {
                for (int x = 0; x < width; ++x) {
                    auto bgr = pattern_bgr(x, y);
                    data.insert(data.end(), {bgr[0], bgr[1], bgr[2], 0});
                }
            }
            xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y0), 0, m_screen->root_depth,
                          static_cast<std::uint32_t>(data.size()), data.data());
        }
        xcb_change_window_attributes(m_c, window, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_free_gc(m_c, gc);
        xcb_free_pixmap(m_c, pixmap);
    }

    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
};

// Number of pixels that differ from the test pattern (alpha must be opaque).
int pattern_mismatches(const WindowPicture& picture) {
    // Reads 4 bytes per pixel, row after row with no padding, so the buffer must hold
    // width*height*4 bytes. Alpha must be 0xFF even though the pattern was drawn with 0 in that
    // byte.
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = &picture.pixels[(std::size_t(y) * picture.width + x) * 4];
            const auto want = pattern_bgr(x, y);
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != 0xFF) ++wrong;
        }
    }
    return wrong;
}

class WindowCapture : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, so no test runs without a working Xvfb and window
    // connection.
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.ok()) << m_xvfb.error();
        m_windows.emplace(m_xvfb.name());
        ASSERT_TRUE(m_windows->ok());
    }
    // Always targets this test's display by name, so the result does not depend on DISPLAY.
    Result<WindowPicture> capture(std::string_view prefix, std::string_view klass) {
        return capture_window_picture_on(m_xvfb.name(), prefix, klass);
    }

    peers::XvfbDisplay m_xvfb;
    // Optional because the connection can only be made after SetUp has checked the display.
    std::optional<TestWindows> m_windows;
};

// The cover's title also starts with 'Quorrel Test', but its class is different, so only the class
// keeps it from being chosen. The picture must be the whole 480x420 client area without the
// 3-pixel border, and a second round checks that capturing again still works.
TEST_F(WindowCapture, CoveredWindowIsCapturedPixelExact) {
    TestWindows::Spec spec;
    spec.x = 20;
    spec.y = 30;
    spec.width = 480;
    spec.height = 420;
    spec.border = 3;  // the border is not part of the picture
    m_windows->create(spec);
    TestWindows::Spec cover;
    cover.x = 100;
    cover.y = 100;
    cover.width = 600;
    cover.height = 250;
    cover.color = 0xFF0000;
    cover.instance = "cover";
    cover.klass = "Cover";
    cover.title = "Quorrel Test cover";
    m_windows->create(cover);

    for (int round = 0; round < 2; ++round) {
        auto picture = capture("Quorrel Test", "QuorrelTest");
        ASSERT_TRUE(picture.ok()) << picture.error();
        EXPECT_EQ(picture->width, 480);
        EXPECT_EQ(picture->height, 420);
        ASSERT_EQ(picture->pixels.size(), 480u * 420u * 4u);
        EXPECT_EQ(pattern_mismatches(*picture), 0);
    }
}

// This entry point takes its display from DISPLAY and returns an optional, so a title prefix that
// matches nothing gives an empty optional.
TEST_F(WindowCapture, CaptureUsesTheEnvironmentsDisplay) {
    m_windows->create({});
    ASSERT_EQ(::setenv("DISPLAY", m_xvfb.name().c_str(), 1), 0);
    std::optional<WindowPicture> picture = capture_window_picture("Quorrel", "QuorrelTest");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(pattern_mismatches(*picture), 0);
    EXPECT_FALSE(capture_window_picture("Nothing like it", "QuorrelTest").has_value());
}

// Both windows have the same class, and 'upper' is created later and so lies on top. The prefix
// 'Quorrel' matches only the 400-wide window below; an empty prefix takes the 420-wide top one.
TEST_F(WindowCapture, TheTopmostWindowOfTheClassWithAMatchingTitleIsTaken) {
    TestWindows::Spec lower;
    lower.title = "Quorrel lower";
    lower.width = 400;
    m_windows->create(lower);
    TestWindows::Spec upper;
    upper.title = "Other title";
    upper.width = 420;
    m_windows->create(upper);

    auto by_title = capture("Quorrel", "QuorrelTest");
    ASSERT_TRUE(by_title.ok()) << by_title.error();
    EXPECT_EQ(by_title->width, 400);
    auto any_title = capture("", "QuorrelTest");
    ASSERT_TRUE(any_title.ok()) << any_title.error();
    EXPECT_EQ(any_title->width, 420);
    EXPECT_FALSE(capture("Quorrel", "SomeOtherClass").ok());
}

// The unmapped window, created later and so higher, is the first match; its failure is reported
// with 'minimised' in the message and does not fall back to the mapped window below.
TEST_F(WindowCapture, AMatchThatFailsALaterTestEndsTheSearch) {
    TestWindows::Spec shown;
    shown.title = "Quorrel shown";
    m_windows->create(shown);
    TestWindows::Spec minimised;
    minimised.title = "Quorrel minimised";
    minimised.map = false;
    m_windows->create(minimised);
    auto picture = capture("Quorrel", "QuorrelTest");
    ASSERT_FALSE(picture.ok());
    EXPECT_NE(picture.error().find("minimised"), std::string::npos) << picture.error();
}

// 399 in either dimension is refused and exactly 400x400 is taken. Each window is destroyed before
// the next case, so only one candidate ever exists.
TEST_F(WindowCapture, ClientAreaMustBeAtLeast400By400) {
    struct Case {
        int width, height;
        bool captured;
    };
    for (const Case& c : {Case{399, 1000, false}, Case{1000, 399, false}, Case{400, 400, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TestWindows::Spec spec;
        spec.width = c.width;
        spec.height = c.height;
        const xcb_window_t window = m_windows->create(spec);
        auto picture = capture("Quorrel", "QuorrelTest");
        EXPECT_EQ(picture.ok(), c.captured);
        if (picture.ok()) {
            EXPECT_EQ(picture->width, c.width);
            EXPECT_EQ(picture->height, c.height);
            EXPECT_EQ(pattern_mismatches(*picture), 0);
        }
        m_windows->destroy(window);
    }
}

// The class must match in full, but case does not matter. The Latin-1 WM_NAME title is compared as
// UTF-8, so only the UTF-8 prefix matches and the raw Latin-1 byte or plain 'uber' does not. The
// long title is 258 characters, and a prefix longer than 255 fails.
TEST_F(WindowCapture, ClassAndTitleMatching) {
    TestWindows::Spec spec;
    spec.instance = "deadbydaylight-win64-shipping.exe";
    spec.klass = "DeadByDaylight-Win64-Shipping.exe";
    spec.title = std::string("\xDC") + "berlebende";  // Latin-1 "Überlebende" in WM_NAME
    spec.title_latin1 = true;
    m_windows->create(spec);
    TestWindows::Spec long_title;
    long_title.instance = "long";
    long_title.klass = "Long";
    long_title.title = std::string(255, 'a') + "XYZ";
    m_windows->create(long_title);

    struct Case {
        std::string prefix, klass;
        bool captured;
    };
    const std::vector<Case> cases{
        {"\xC3\x9C" "ber", "deadbydaylight-win64-shipping.exe", true},
        {"\xC3\x9C" "ber", "DEADBYDAYLIGHT-WIN64-SHIPPING.EXE", true},
        {"", "DeadByDaylight-Win64-Shipping.exe", true},
        {"\xC3\x9C" "ber", "deadbydaylight", false},
        {"\xDC" "ber", "deadbydaylight-win64-shipping.exe", false},
        {"uber", "deadbydaylight-win64-shipping.exe", false},
        // Titles count their first 255 characters only.
        {std::string(255, 'a'), "Long", true},
        {std::string(255, 'a') + "X", "Long", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.substr(0, 12) + " / " + c.klass);
        EXPECT_EQ(capture(c.prefix, c.klass).ok(), c.captured);
    }
}

// With an empty class only the window named in _NET_ACTIVE_WINDOW is tried. Before that property
// is set nothing is captured; afterwards the 440-wide window is.
TEST_F(WindowCapture, EmptyClassTakesTheActiveWindow) {
    EXPECT_FALSE(capture("", "").ok()) << "no window is active yet";
    TestWindows::Spec game;
    game.title = "Game window";
    game.width = 440;
    const xcb_window_t window = m_windows->create(game);
    TestWindows::Spec other;
    other.title = "Game window too";
    m_windows->create(other);
    m_windows->set_active(window);
    auto picture = capture("Game", "");
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->width, 440);
    EXPECT_FALSE(capture("Game window too", "").ok()) << "only the active window is tried";
}

// A window that was captured once must not be found again after it is destroyed.
TEST_F(WindowCapture, ClosedWindowGivesNothing) {
    const xcb_window_t window = m_windows->create({});
    ASSERT_TRUE(capture("Quorrel", "QuorrelTest").ok());
    m_windows->destroy(window);
    EXPECT_FALSE(capture("Quorrel", "QuorrelTest").ok());
}

TEST_F(WindowCapture, WindowClosingDuringTheCaptureGivesNothing) {
    // A covered window makes the capture wait for its repaint; the window closes in that wait.
    for (int round = 0; round < 3; ++round) {
        // Three rounds vary how the 40 ms sleep falls against the capture. The closer uses a
        // connection of its own and destroys a window another client created, which X allows.
        const xcb_window_t window = m_windows->create({});
        TestWindows::Spec cover;
        cover.instance = cover.klass = "cover";
        cover.color = 0x00FF00;
        cover.width = 200;
        cover.height = 200;
        const xcb_window_t cover_window = m_windows->create(cover);
        std::thread closer([this, window] {
            TestWindows other(m_xvfb.name());
            std::this_thread::sleep_for(40ms);
            other.destroy(window);
        });
        auto picture = capture("Quorrel", "QuorrelTest");
        closer.join();
        EXPECT_FALSE(picture.ok());
        m_windows->destroy(cover_window);
    }
    // The display and this program are fine afterwards.
    m_windows->create({});
    auto picture = capture("Quorrel", "QuorrelTest");
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(pattern_mismatches(*picture), 0);
}

// Windows with the default title and class keep appearing and disappearing, so a capture may pick
// one that vanishes midway. Only a crash or a picture of the wrong size fails; the number of
// successes is recorded as a test property.
TEST_F(WindowCapture, WindowsComingAndGoingNeverBreakTheCapture) {
    std::atomic<bool> stop{false};
    std::thread churn([this, &stop] {
        TestWindows other(m_xvfb.name());
        int delay_us = 0;
        while (!stop) {
            const xcb_window_t window = other.create({});
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            other.destroy(window);
            // The delay goes 0, 1700, …, 8500 µs and then wraps to 1200 (10200 mod 9000), so the
            // windows live for changing lengths of time.
            delay_us = (delay_us + 1700) % 9000;
        }
    });
    int captured = 0;
    for (int i = 0; i < 60; ++i) {
        auto picture = capture("Quorrel", "QuorrelTest");
        if (picture.ok()) {
            ++captured;
            EXPECT_EQ(picture->pixels.size(), 400u * 400u * 4u);
        }
    }
    stop = true;
    churn.join();
    RecordProperty("captured", captured);
}

// A separate program that paints its window itself when asked to: feh showing a picture file.
class Feh {
public:
    // Starts feh from PATH with DISPLAY set to the test display, passing the class, title and
    // geometry on its command line; if the start fails there is no process, which started()
    // reports.
    Feh(const std::string& display, const std::string& picture, const std::string& klass, const std::string& title,
        const std::string& geometry) {
        peers::ChildOptions options;
        options.search_path = true;
        options.env_changes = {{"DISPLAY", display}};
        m_process = peers::ChildProcess::start("feh", {"--class", klass, "--title", title, "-g", geometry, picture}, options);
    }
    bool started() const { return m_process != nullptr; }
    // Passes a zero wait to stop(), so that the window goes away during a capture.
    void kill() {
        if (m_process) m_process->stop(std::chrono::milliseconds(0));
    }

private:
    std::unique_ptr<peers::ChildProcess> m_process;
};

// P6 PPM stores red, green and blue for each pixel, so the pattern's channels are written in
// reverse and feh shows the same picture as the XCB windows.
std::string write_pattern_ppm(const std::filesystem::path& path, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto bgr = pattern_bgr(x, y);
            out.put(static_cast<char>(bgr[2])).put(static_cast<char>(bgr[1])).put(static_cast<char>(bgr[0]));
        }
    }
    return path.string();
}

// Polls up to 15 s for feh's window, then covers part of it. The capture must still get the full
// 500x440 picture exactly; a second capture, during which feh is killed after 40 ms, must fail.
TEST_F(WindowCapture, CoveredFehWindowIsCapturedPixelExact) {
    peers::TempFolder folder("capture");
    const std::string picture_path = write_pattern_ppm(folder / "pattern.ppm", 500, 440);
    Feh feh(m_xvfb.name(), picture_path, "QuorrelFeh", "Feh Picture", "500x440+0+0");
    ASSERT_TRUE(feh.started());
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!m_windows->has_class("QuorrelFeh") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(m_windows->has_class("QuorrelFeh"));
    std::this_thread::sleep_for(500ms);  // its first paint
    TestWindows::Spec cover;
    cover.instance = cover.klass = "cover";
    cover.color = 0x0000FF;
    cover.x = 50;
    cover.y = 60;
    cover.width = 600;
    cover.height = 300;
    m_windows->create(cover);

    auto picture = capture("Feh", "QuorrelFeh");
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->width, 500);
    EXPECT_EQ(picture->height, 440);
    EXPECT_EQ(pattern_mismatches(*picture), 0);

    // The program ends while a capture waits for its repaint.
    std::thread killer([&feh] {
        std::this_thread::sleep_for(40ms);
        feh.kill();
    });
    auto after = capture("Feh", "QuorrelFeh");
    killer.join();
    EXPECT_FALSE(after.ok());
}

// The default cover lies exactly over the window. Xvfb is stopped 40 ms into the capture, and that
// capture and the one after it must both fail rather than crash.
TEST_F(WindowCapture, DisplayServerEndingDuringTheCaptureGivesNothing) {
    m_windows->create({});
    TestWindows::Spec cover;
    cover.instance = cover.klass = "cover";
    cover.color = 0x00FF00;
    m_windows->create(cover);
    std::thread stopper([this] {
        std::this_thread::sleep_for(40ms);
        m_xvfb.stop();
    });
    auto picture = capture("Quorrel", "QuorrelTest");
    stopper.join();
    EXPECT_FALSE(picture.ok());
    EXPECT_FALSE(capture("Quorrel", "QuorrelTest").ok());
}

// Without DISPLAY both entry points fail, and the message names DISPLAY; for a display that cannot
// be reached, the message names that display.
TEST(WindowCaptureWithoutDisplay, NoDisplayIsAnErrorNotACrash) {
    ASSERT_EQ(::unsetenv("DISPLAY"), 0);
    EXPECT_FALSE(capture_window_picture("", "").has_value());
    auto picture = capture_window_picture_on("", "", "QuorrelTest");
    ASSERT_FALSE(picture.ok());
    EXPECT_NE(picture.error().find("DISPLAY"), std::string::npos) << picture.error();
    // A display that does not exist.
    auto unreachable = capture_window_picture_on(":65000", "", "QuorrelTest");
    ASSERT_FALSE(unreachable.ok());
    EXPECT_NE(unreachable.error().find(":65000"), std::string::npos) << unreachable.error();
}

}  // namespace
}  // namespace quorrel
