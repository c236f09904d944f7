// The window scan against a real X server (Xvfb): which windows count, their titles and process
// ids, the active window and its full-screen flag; and the scan's records built from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "detect_fixture.h"
#include "peers/xvfb_display.h"
#include "platform/desktop_windows.h"
#include "platform/program.h"
#include "plugins/detect/detect_pass.h"
#include "plugins/detect/game_table.h"
#include "text/utf8.h"
#include "x_test_windows.h"

namespace quorrel {
namespace {

using detect_test::WindowSpec;
using detect_test::XTestClient;

// Each test gets its own Xvfb server, built with the fixture before SetUp, and one client
// connected to it. The windows the client creates are the only ones the listing can see.
class DesktopWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // When the server could not start, the test is skipped rather than failed, and m_client
        // stays null.
        if (!m_xvfb.ok()) GTEST_SKIP() << "Xvfb: " << m_xvfb.error();
        m_client = std::make_unique<XTestClient>(m_xvfb.name());
        ASSERT_TRUE(m_client->ok());
    }
    // Reduces a listing to (pid, title) pairs in the order list_desktop_windows returns them, so a
    // test can compare both order and content. The display is named explicitly, so DISPLAY in the
    // environment plays no part here.
    std::vector<std::pair<uint32_t, std::string>> listed() {
        std::vector<std::pair<uint32_t, std::string>> out;
        for (const auto& w : list_desktop_windows(m_xvfb.name()).windows) out.emplace_back(w.pid, w.title);
        return out;
    }
    // Declared before m_client, so it is destroyed after it: the client disconnects while the
    // server still runs.
    peers::XvfbDisplay m_xvfb;
    std::unique_ptr<XTestClient> m_client;
};

// Nine windows are created and five are expected back. The owned dialog, the unmapped non-iconic
// window, the window without a process id and the window without a title are all left out.
TEST_F(DesktopWindowsTest, OnlyShownOwnerlessWindowsWithProcessAndTitle) {
    XTestClient& x = *m_client;
    xcb_window_t main = x.create({.title = "Alpha", .pid = 101});
    // Owned by main through transient_for, so it does not appear in the expected list.
    x.create({.title = "Alpha settings", .pid = 101, .transient_for = main});
    x.create({.title = "Hidden", .pid = 102, .mapped = false});
    // Unmapped but iconic: unlike "Hidden", a minimised window still counts.
    x.create({.title = "Minimised", .pid = 103, .mapped = false, .iconic = true});
    x.create({.title = "No process"});
    x.create({.pid = 104});
    // Only the legacy wm_name is set, holding a single high byte. The expected entry for pid 105
    // shows it re-encoded as a two-byte UTF-8 sequence.
    x.create({.wm_name = std::string("Caf\xE9"), .pid = 105});
    // Broken UTF-8 is repaired as everywhere else: one U+FFFD per maximal ill-formed subpart.
    const std::string broken("Game\xE2\x82 X\xFF");
    x.create({.title = broken, .pid = 107});
    // 300 two-byte characters, 600 bytes, which is enough to reach the title cap checked below.
    std::string long_title;
    for (int i = 0; i < 300; ++i) long_title += "\xC3\xA9";
    x.create({.title = long_title, .pid = 106});

    // Created last, the long-title window (pid 106) is on top, so it comes first in the list.
    auto windows = listed();
    // Topmost first: the most recently created window is on top without a window manager.
    std::vector<std::pair<uint32_t, std::string>> expected = {
        {106, ""}, {107, "Game\xEF\xBF\xBD X\xEF\xBF\xBD"}, {105, "Caf\xC3\xA9"}, {103, "Minimised"}, {101, "Alpha"}};
    ASSERT_EQ(windows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(windows[i].first, expected[i].first) << i;
        // The first entry's title is not compared for equality; its length and prefix are checked
        // after the loop.
        if (i > 0) {
            EXPECT_EQ(windows[i].second, expected[i].second) << i;
        }
    }
    // utf8_length counts characters, not bytes, so the cap is applied in characters. The prefix
    // check shows the title still begins with a whole two-byte character.
    EXPECT_EQ(utf8_length(windows[0].second), kDesktopTitleMaxChars);
    EXPECT_EQ(windows[0].second.substr(0, 2), "\xC3\xA9");
}

// Once a window manager's stacking list exists, it is used instead of the server's own order. A
// window missing from it ("Not managed") is dropped.
TEST_F(DesktopWindowsTest, WindowManagerStackingList) {
    XTestClient& x = *m_client;
    xcb_window_t a = x.create({.title = "Bottom", .pid = 201});
    xcb_window_t b = x.create({.title = "Top", .pid = 202});
    x.create({.title = "Not managed", .pid = 203});
    // The list goes bottom to top, so the listing, which is topmost first, comes out reversed:
    // "Top" before "Bottom".
    x.set_stacking({a, b});
    auto windows = listed();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].second, "Top");
    EXPECT_EQ(windows[1].second, "Bottom");
}

TEST_F(DesktopWindowsTest, ForegroundAndFullScreen) {
    XTestClient& x = *m_client;
    // No window has been made active yet, so there is no foreground.
    EXPECT_FALSE(list_desktop_windows(m_xvfb.name()).foreground) << "nothing active yet";

    // The screen size is read once and used to build the case sizes.
    const uint16_t w = x.screen_width();
    const uint16_t h = x.screen_height();
    struct Case {
        const char* name;
        WindowSpec spec;
        bool fullscreen;
    };
    // A window counts as full-screen when it is at least the screen size in both dimensions, or
    // when it carries the full-screen state. Matching the width while being 24 pixels short in
    // height is not enough. A missing title does not stop a window from being the foreground.
    std::vector<Case> cases = {
        {"small", {.title = "Small", .pid = 301}, false},
        {"screen size", {.title = "Exact", .pid = 302, .width = w, .height = h}, true},
        {"larger than the screen", {.title = "Large", .pid = 303, .width = uint16_t(w + 50), .height = uint16_t(h + 50)},
         true},
        {"full width only", {.title = "Wide", .pid = 304, .width = w, .height = uint16_t(h - 24)}, false},
        {"full-screen state", {.title = "Managed", .pid = 305, .fullscreen_state = true}, true},
        {"no title", {.pid = 306, .width = w, .height = h}, true},
    };
    // Each case's window is made active in turn, so each pass reports only the window just
    // created.
    for (const auto& c : cases) {
        xcb_window_t window = x.create(c.spec);
        x.set_active(window);
        auto foreground = list_desktop_windows(m_xvfb.name()).foreground;
        ASSERT_TRUE(foreground) << c.name;
        // Every case sets a pid, so dereferencing the spec's pid is valid here.
        EXPECT_EQ(foreground->pid, *c.spec.pid) << c.name;
        EXPECT_EQ(foreground->title, c.spec.title) << c.name;
        EXPECT_EQ(foreground->fullscreen, c.fullscreen) << c.name;
    }
    // An active window without a process id gives no foreground.
    x.set_active(x.create({.title = "Anonymous"}));
    EXPECT_FALSE(list_desktop_windows(m_xvfb.name()).foreground);
}

// The process record and the foreground both come from joining this program's own pid to its
// windows.
TEST_F(DesktopWindowsTest, ScanJoinsWindowsToProcesses) {
    XTestClient& x = *m_client;
    detect_test::TempFolder folder("scan");
    // A name no other process on the machine has.
    const std::string name = "quorrel-scan-" + folder.path().filename().string();
    detect_test::FakeProgram program(folder / name);
    ASSERT_TRUE(program.ok());
    const auto pid = static_cast<uint32_t>(program.pid());
    x.create({.title = "Behind", .pid = pid});
    // Created after "Behind", so it is on top. It is the first of the process's windows in the
    // enumeration and gives the record its title.
    xcb_window_t front = x.create({.title = "In front", .pid = pid, .width = x.screen_width(), .height = x.screen_height()});
    // A window owned by another process must not change this program's record.
    x.create({.title = "Somebody else's", .pid = 1});
    x.set_active(front);

    ::setenv("DISPLAY", m_xvfb.name().c_str(), 1);
    WindowScan scan = detect_scan_windows();
    auto it = std::find_if(scan.processes.begin(), scan.processes.end(),
                           [&](const DetectProcess& p) { return p.exe == name; });
    ASSERT_NE(it, scan.processes.end());
    EXPECT_EQ(it->title, "In front") << "the first window in the enumeration";
    EXPECT_EQ(it->path, (folder / name).string());
    ASSERT_TRUE(scan.foreground);
    EXPECT_EQ(scan.foreground->exe, name);
    EXPECT_EQ(scan.foreground->title, "In front");
    EXPECT_EQ(scan.foreground->path, it->path);
    EXPECT_TRUE(scan.foreground->fullscreen);

    // The foreground's process must be in the list.
    x.set_active(x.create({.title = "Ghost", .pid = 0x7ffffff0}));
    // A foreground whose pid is not in the process list yields no foreground at all.
    EXPECT_FALSE(detect_scan_windows().foreground);
}

// The program's own window can cover the screen with the focus, or carry any title: it is never
// taken for the game, by any rule.
TEST_F(DesktopWindowsTest, ThisProgramIsNeverTheGame) {
    XTestClient& x = *m_client;
    const auto self = static_cast<uint32_t>(::getpid());
    xcb_window_t own = x.create(
        {.title = "Quorrel Desktop", .pid = self, .width = x.screen_width(), .height = x.screen_height()});
    x.set_active(own);
    ::setenv("DISPLAY", m_xvfb.name().c_str(), 1);
    // The window listing itself reports this process's own window as a full-screen foreground; it
    // is the scan that excludes it.
    auto foreground = list_desktop_windows().foreground;
    ASSERT_TRUE(foreground);
    ASSERT_EQ(foreground->pid, self);
    ASSERT_TRUE(foreground->fullscreen);

    auto self_path = self_exe_path();
    ASSERT_TRUE(self_path.ok());
    // The table, the remembered previous answer and the OBS capture all name this program's key.
    // Every rule is therefore given a way to pick it, and the test checks that none does.
    const std::string own_exe = detect_program_key(*self_path);
    GameTable table{{own_exe, "Quorrel Desktop"}};
    DetectMemory memory;
    memory.previous = DetectCandidate{"Quorrel Desktop", "", own_exe, "process"};
    const std::optional<ObsCapture> capture = ObsCapture{"Quorrel Desktop", own_exe};

    // The real process list, narrowed to this process and the programs this test starts: other
    // tests may run copies of this test program at the same time.
    std::vector<uint32_t> ours = {self};
    // ours is captured by reference, so the game's pid, pushed later, is kept by later calls.
    auto scan_ours = [&] {
        std::vector<ProcessInfo> processes = list_processes();
        std::erase_if(processes, [&](const ProcessInfo& p) {
            return std::find(ours.begin(), ours.end(), p.pid) == ours.end();
        });
        return detect_scan_from(std::move(processes), list_desktop_windows());
    };
    // With this process as the only one left, the scan holds no process records, so this program's
    // own process is dropped.
    ASSERT_EQ(scan_ours().processes.size(), 0u);

    // The table's own name and a title that the Minecraft title rule would accept.
    for (const char* title : {"Quorrel Desktop", "Minecraft 1.20.1"}) {
        x.set_title(own, title);
        WindowScan scan = scan_ours();
        EXPECT_FALSE(scan.foreground) << title;
        EXPECT_TRUE(std::none_of(scan.processes.begin(), scan.processes.end(),
                                 [&](const DetectProcess& p) { return p.path == *self_path; }))
            << title;
        DetectCandidate answer = detect_choose(scan, capture, table, memory);
        EXPECT_EQ(answer, (DetectCandidate{"", "", "", "none"})) << title << ": " << answer.name << " (" << answer.via << ")";
    }

    // Another program's window in the same place is taken as it always was.
    detect_test::TempFolder folder("own");
    detect_test::FakeProgram game(folder / "quorrelstrangegame");
    ASSERT_TRUE(game.ok());
    ours.push_back(static_cast<uint32_t>(game.pid()));
    xcb_window_t other = x.create({.title = "Strange Game",
                                   .pid = static_cast<uint32_t>(game.pid()),
                                   .width = x.screen_width(),
                                   .height = x.screen_height()});
    x.set_active(other);
    // The table holds only this program, so the other program can only be taken by the full-screen
    // rule. This is why the expected via is "fullscreen" and the capture is left out.
    DetectCandidate answer = detect_choose(scan_ours(), std::nullopt, table, memory);
    EXPECT_EQ(answer, (DetectCandidate{"Strange Game", "", "quorrelstrangegame", "fullscreen"}));
}

TEST(DesktopWindows, NoDisplayNoWindows) {
    // Both an unreachable display and a malformed display name give an empty result rather than an
    // error.
    for (const char* display : {":9876", "nonsense::"}) {
        DesktopWindows desktop = list_desktop_windows(display);
        EXPECT_TRUE(desktop.windows.empty()) << display;
        EXPECT_FALSE(desktop.foreground) << display;
    }
    ::unsetenv("DISPLAY");
    DesktopWindows desktop = list_desktop_windows();
    EXPECT_TRUE(desktop.windows.empty());
    EXPECT_FALSE(desktop.foreground);
    // Without any display the window part is empty, yet the scan still returns its process
    // records.
    EXPECT_FALSE(detect_scan_windows().processes.empty()) << "processes are still listed";
}

// One record per process, in the lister's order. The exe key is the file name, lower-cased, with
// its extension dropped: "C:\\Games\\CS2.EXE" becomes "cs2". Titles are looked up by pid, so the
// title for pid 99 belongs to no process and makes no record.
TEST(DetectCollect, RecordsInListerOrder) {
    std::vector<ProcessInfo> processes = {
        {10, "CS2.EXE", "C:\\Games\\CS2.EXE"}, {11, "bash", ""}, {12, "game.exe", "/opt/game.exe"}};
    std::unordered_map<uint32_t, std::string> titles = {{10, "Counter-Strike 2"}, {99, "Gone"}};
    auto records = detect_collect_windows(processes, titles);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].exe, "cs2");
    EXPECT_EQ(records[0].title, "Counter-Strike 2");
    EXPECT_EQ(records[0].path, "C:\\Games\\CS2.EXE");
    EXPECT_EQ(records[1].exe, "bash");
    EXPECT_EQ(records[1].title, "");
    EXPECT_EQ(records[1].path, "");
    EXPECT_EQ(records[2].exe, "game");

    DesktopWindows desktop;
    // Two windows for pid 12: the first one in the list gives the title, as the check on "First"
    // shows.
    desktop.windows = {{12, "First"}, {12, "Second"}, {10, "Counter-Strike 2"}};
    desktop.foreground = ForegroundWindow{11, "prompt", false};
    WindowScan scan = detect_scan_from(processes, desktop);
    EXPECT_EQ(scan.processes[2].title, "First");
    ASSERT_TRUE(scan.foreground);
    // The foreground's pid (11) is joined to its process even though bash has no entry in the
    // window list.
    EXPECT_EQ(scan.foreground->exe, "bash");
    EXPECT_EQ(scan.foreground->title, "prompt");
    // A full-screen foreground with an unknown pid still yields no foreground.
    desktop.foreground = ForegroundWindow{77, "unknown process", true};
    EXPECT_FALSE(detect_scan_from(processes, desktop).foreground);
}

// The key keeps the Linux file manager's name apart from the table's "dolphin". Both the
// emulator's Linux binary and its Windows .exe map onto "dolphin", and the extension match ignores
// case.
TEST(DetectCollect, NativeLinuxNamesThatClashWithTheTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"dolphin", "dolphin (file manager)"},  // KDE's file manager
        {"dolphin-emu", "dolphin"},             // the emulator's Linux build
        {"Dolphin.exe", "dolphin"},             // the Windows build under Wine
        {"cs2", "cs2"},
        {"CS2.EXE", "cs2"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(detect_program_key(name), key) << name;

    GameTable table;
    detect_merge_games_table(table, Json::parse(builtin_games_json()));
    ASSERT_TRUE(table.count("dolphin"));
    std::vector<ProcessInfo> processes = {{20, "dolphin", "/usr/bin/dolphin"}};
    // Through the full scan, /usr/bin/dolphin gets a key that the built-in table does not contain.
    EXPECT_EQ(table.count(detect_scan_from(processes, DesktopWindows{}).processes[0].exe), 0u);
    processes = {{21, "dolphin-emu", "/usr/bin/dolphin-emu"}};
    EXPECT_EQ(table.count(detect_scan_from(processes, DesktopWindows{}).processes[0].exe), 1u);
}

}  // namespace
}  // namespace quorrel
