#pragma once
// Which games the memory reader refuses to open: Riot games (their publisher blocks memory access by
// other programs), a fixed list of anti-cheat-protected multiplayer programs, and every game on a
// PC where a known anti-cheat runs or is installed. The test is asked before a game is opened and
// again on every scan while it is read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace re2 {
class RE2;
}

namespace quorrel {

struct RunningProgram {
    std::string name;  // the program's file name ("EasyAntiCheat.exe" under Wine too)
    uint32_t pid = 0;
};

// Lower-cased (full Unicode), then one trailing ".exe", ".sys" or ".des" removed.
std::string memory_normalise_exe_name(std::string_view name);

// The reason to refuse the game `exe` (as written in its signature), or nothing when it may be read.
// Reads only its arguments and the fixed tables.
std::optional<std::string> memory_refusal_reason(std::string_view exe, const std::vector<RunningProgram>& running,
                                                 const std::vector<std::string>& installed);

// One entry per process of a freshly refreshed list, in the list's order.
std::vector<RunningProgram> memory_running_process_names(const std::vector<ProcessInfo>& processes);

// The Riot games' program names, compiled once and shared.
const re2::RE2& memory_riot_exe_regex();

}  // namespace quorrel
