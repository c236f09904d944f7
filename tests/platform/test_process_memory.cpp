// What the memory reader asks of the platform about another process: where a module is mapped, an
// opened process that can be read and that tells when it has ended, its environment, and its view
// of the file system.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/process_memory.h"
#include "platform/process_self.h"
#include "platform/processes.h"

using namespace quorrel;

TEST(ProcessMemory, ModuleSpanFromMaps) {
    // Sample maps text. Lines are matched on the whole file name, ignoring case. Lines with no
    // path, other names, a ".bak" suffix, garbage, and a range whose end is below its start are
    // skipped.
    const std::string maps =
        "00400000-00401000 r--p 00000000 08:01 1234        /games/Fake Game/Game.exe\n"
        "00401000-00402000 r-xp 00001000 08:01 1234        /games/Fake Game/Game.exe\n"
        "00402000-00405000 rw-p 00000000 00:00 0 \n"
        "00300000-00301000 r--p 00000000 08:01 1234        /games/Fake Game/GAME.EXE\n"
        "00900000-00a00000 r--p 00000000 08:01 99          /games/Fake Game/Game.exe.bak\n"
        "00500000-00501000 r--p 00000000 08:01 98          /games/OtherGame.exe\n"
        "7f0000000000-7f0000001000 r--p 00000000 08:01 77  /usr/lib/libgame.exe\n"
        "garbage line\n"
        "7fff00000000-7ffe00000000 r--p 00000000 00:00 0   /bad/range/Game.exe\n";
    auto game = find_module_in_maps(maps, "game.exe");
    ASSERT_TRUE(game);
    // The base is the lowest start among matching lines (GAME.EXE at 0x300000). The size runs to
    // the highest end (0x402000), so 0x402000 - 0x300000 = 0x102000. The path reported is the one
    // on the lowest mapping.
    EXPECT_EQ(game->base, 0x300000u);
    EXPECT_EQ(game->size, 0x102000u);
    EXPECT_EQ(game->path, "/games/Fake Game/GAME.EXE");
    // The query is case-insensitive too. A single mapping gives its own span: 0x7f0000001000 -
    // 0x7f0000000000 = 0x1000.
    auto lib = find_module_in_maps(maps, "LIBGAME.EXE");
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->base, 0x7f0000000000u);
    EXPECT_EQ(lib->size, 0x1000u);
    // A trailing part of the name, or a name with a folder in it, does not match.
    EXPECT_FALSE(find_module_in_maps(maps, "ame.exe"));
    EXPECT_FALSE(find_module_in_maps(maps, "Fake Game/Game.exe"));
    EXPECT_FALSE(find_module_in_maps("", "game.exe"));
}

TEST(ProcessMemory, ReadsThisProcessAndRefusesBadAddresses) {
    // The text is static, so its address stays valid for the whole test.
    static const char text[] = "memory reader";
    const auto here = reinterpret_cast<uint64_t>(text);
    auto memory = ProcessMemory::open(current_process_id(), here);
    ASSERT_TRUE(memory) << memory.error();
    uint8_t bytes[sizeof text] = {};
    ASSERT_TRUE(memory->read(here, bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), text);
    // An unmapped address makes read return false; the object stays usable.
    EXPECT_FALSE(memory->read(16, bytes));
    EXPECT_FALSE(memory->has_ended());

    // open probes the address it is given, and its error gives the system text with the errno
    // number.
    EXPECT_EQ(ProcessMemory::open(current_process_id(), 16).error(), "Bad address (14)");
}

TEST(ProcessMemory, AnEndedProcess) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only waits until it is killed.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // fork copies the parent's memory, so the address of child is mapped in the child too.
    auto memory = ProcessMemory::open(static_cast<uint32_t>(child), reinterpret_cast<uint64_t>(&child));
    ASSERT_TRUE(memory) << memory.error();
    EXPECT_FALSE(memory->has_ended());
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // After the child is reaped, has_ended turns true, reads fail, and a new open reports that the
    // process is gone.
    EXPECT_TRUE(memory->has_ended());
    uint8_t byte = 0;
    EXPECT_FALSE(memory->read(reinterpret_cast<uint64_t>(&child), {&byte, 1}));
    EXPECT_EQ(ProcessMemory::open(static_cast<uint32_t>(child), 0x400000).error(), "No such process (3)");
}

TEST(Processes, ListedByProcessIdWithEnvironmentAndRoot) {
    auto processes = list_processes();
    ASSERT_FALSE(processes.empty());
    // The list is sorted by process id.
    EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                               [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; }));

    std::string program = "/bin/sleep", seconds = "30";
    std::string a = "WINEPREFIX=/home/ann/prefix", b = "EMPTY=", c = "WINE=no";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    // WINE comes before WINEPREFIX, and EMPTY has no value. So a lookup must match the whole name,
    // and it must return an empty value as "" rather than as absent.
    char* envp[] = {c.data(), a.data(), b.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execve(program.c_str(), argv, envp);
        ::_exit(127);
    }
    const auto pid = static_cast<uint32_t>(child);
    // The environment is there once the new program runs.
    for (int i = 0; i < 500 && !process_environment_value(pid, "WINEPREFIX"); ++i) ::usleep(10000);
    EXPECT_EQ(process_environment_value(pid, "WINEPREFIX"), "/home/ann/prefix");
    EXPECT_EQ(process_environment_value(pid, "EMPTY"), "");
    EXPECT_EQ(process_environment_value(pid, "WINE"), "no");
    // HOME is in the test's own environment but not in the child's, so the child's own environment
    // is what gets read.
    EXPECT_EQ(process_environment_value(pid, "HOME"), std::nullopt);
    // A name with '=' in it never matches, even when an entry starts with that text.
    EXPECT_EQ(process_environment_value(pid, "WINEPREFIX=/home"), std::nullopt);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Once the child is killed and reaped, its environment can no longer be read.
    EXPECT_EQ(process_environment_value(pid, "WINEPREFIX"), std::nullopt);
    // The path is only built as text, so pid 42 need not exist: "/proc/<pid>/root" is put in front
    // of the path as the process sees it.
    EXPECT_EQ(process_view_path(42, "/home/ann/game.exe"), "/proc/42/root/home/ann/game.exe");
}
