// The process list: how a process is named (Wine's Windows program name first, then the program
// file, then the kernel's short name) and that running programs are found under that name.
#include <gtest/gtest.h>

#include <algorithm>

#include "detect_fixture.h"
#include "platform/processes.h"

namespace quorrel {
namespace {

using detect_test::FakeProgram;
using detect_test::TempFolder;

// describe_process takes its inputs as raw strings: the command line with NUL-separated arguments,
// the program-file link and the short name ending in a newline. This lets the naming rule be
// checked without real processes.
TEST(Processes, DescribeRule) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string cmdline, exe_link, comm;
        std::string expected_name, expected_path;
    };
    // A drive-Z path loses "Z:" and gets forward slashes, while a drive-C path stays as written. A
    // native program is named after its program file (python3.11), not its first argument. "
    // (deleted)" is cut from the path. With no program file, the short name without its newline is
    // used and the path stays empty. An invalid \xE9 byte becomes the replacement character
    // \xEF\xBF\xBD in both name and path.
    const Case cases[] = {
        {"Wine program on drive Z", "Z:\\home\\ann\\Games\\Elden Ring\\Game.exe\0-dx12\0"s, "/usr/bin/wine64-preloader",
         "Game.exe\n", "Game.exe", "/home/ann/Games/Elden Ring/Game.exe"},
        {"Wine program on drive C", "C:\\Program Files\\Riot\\VALORANT.EXE\0"s, "/usr/bin/wine-preloader", "VALORANT.EXE\n",
         "VALORANT.EXE", "C:\\Program Files\\Riot\\VALORANT.EXE"},
        {"Windows path with forward slashes", "z:/games/osu!.exe\0"s, "/usr/bin/wine", "osu!.exe\n", "osu!.exe",
         "/games/osu!.exe"},
        {"native program", "/usr/bin/python3\0game.py\0"s, "/usr/bin/python3.11", "python3\n", "python3.11",
         "/usr/bin/python3.11"},
        {"argv0 changed by the program", "cs2: worker\0"s, "/home/ann/.steam/cs2/game/bin/linuxsteamrt64/cs2", "cs2\n",
         "cs2", "/home/ann/.steam/cs2/game/bin/linuxsteamrt64/cs2"},
        {"deleted program file", "./game\0"s, "/tmp/game (deleted)", "game\n", "game", "/tmp/game"},
        {"no program file", ""s, "", "kworker/0:1\n", "kworker/0:1", ""},
        {"bytes that are not UTF-8", "/opt/g\xE9m\0"s, "/opt/g\xE9m", "g\xE9m\n", "g\xEF\xBF\xBDm", "/opt/g\xEF\xBF\xBDm"},
    };
    for (const auto& c : cases) {
        ProcessInfo info = describe_process(42, c.cmdline, c.exe_link, c.comm);
        EXPECT_EQ(info.pid, 42u) << c.name;
        EXPECT_EQ(info.name, c.expected_name) << c.name;
        EXPECT_EQ(info.path, c.expected_path) << c.name;
    }
}

// Starts two real child programs, one of them carrying a Windows path on drive Z as a Wine host
// would, then reads the live process list.
TEST(Processes, RunningProgramsAreListedByName) {
    TempFolder folder("processes");
    FakeProgram native(folder / "quorrel-probe");
    FakeProgram wine(folder / "wine-host", "Z:" + (folder / "Probe Game" / "Probe.exe").string());
    ASSERT_TRUE(native.ok());
    ASSERT_TRUE(wine.ok());
    auto processes = list_processes();
    // pid_t is signed while ProcessInfo::pid is unsigned, hence the cast in the comparison.
    auto find = [&](pid_t pid) {
        return std::find_if(processes.begin(), processes.end(),
                            [pid](const ProcessInfo& p) { return p.pid == static_cast<uint32_t>(pid); });
    };
    auto n = find(native.pid());
    ASSERT_NE(n, processes.end());
    EXPECT_EQ(n->name, "quorrel-probe");
    EXPECT_EQ(n->path, (folder / "quorrel-probe").string());
    auto w = find(wine.pid());
    ASSERT_NE(w, processes.end());
    // The Wine child is named after its Windows program, and its path is the drive-Z path turned
    // into a local one.
    EXPECT_EQ(w->name, "Probe.exe");
    EXPECT_EQ(w->path, (folder / "Probe Game" / "Probe.exe").string());
    // The list holds this process too, and no kernel threads.
    EXPECT_NE(find(::getpid()), processes.end());
    EXPECT_TRUE(std::none_of(processes.begin(), processes.end(), [](const ProcessInfo& p) { return p.name.empty(); }));
}

}  // namespace
}  // namespace quorrel
