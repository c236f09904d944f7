#pragma once
// The list of running programs, as game detection sees it.
#include <cstdint>
#include <string>
#include <vector>

namespace quorrel {

struct ProcessInfo {
    uint32_t pid = 0;
    // The program's file name. Games run through Wine or Proton show their Windows program name
    // ("eldenring.exe"), taken from the command line, as on Windows.
    std::string name;
    // The program file's full path; for Wine and Proton games the Windows path of the program,
    // with drive Z: (the whole file system) mapped back to "/". Empty when unknown.
    std::string path;
};

// Every process the user can see, in no particular order. Names and paths are valid UTF-8.
std::vector<ProcessInfo> list_processes();

// Whether a process with this id exists now (a process that ended but was not yet reaped counts).
// Ids that no process can have (0, or beyond the system's range) are never running.
bool process_is_running(uint32_t pid);

// The rule above applied to what /proc tells about one process (kept apart for tests).
ProcessInfo describe_process(uint32_t pid, const std::string& cmdline, const std::string& exe_link,
                             const std::string& comm);

}  // namespace quorrel
