#pragma once
// The list of running programs, as game detection and the memory reader see it, and what a reader
// of another program's files needs to know about one process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Every process the user can see, by ascending process id. Names and paths are valid UTF-8.
std::vector<ProcessInfo> list_processes();

// Whether a process with this id exists now (a process that ended but was not yet reaped counts).
// Ids that no process can have (0, or beyond the system's range) are never running.
bool process_is_running(uint32_t pid);

// The value of one variable in the environment process `pid` was started with; nothing when it is
// not set there or the environment cannot be read (the process ended or belongs to someone else).
std::optional<std::string> process_environment_value(uint32_t pid, std::string_view name);

// The path under which this program reaches the file that process `pid` knows as `path` (absolute).
// A game started in a container (the Steam runtime of Proton, Flatpak) has a root folder of its own,
// where the same name can be another file than ours.
std::filesystem::path process_view_path(uint32_t pid, const std::filesystem::path& path);

// The rule above applied to what /proc tells about one process (kept apart for tests).
ProcessInfo describe_process(uint32_t pid, const std::string& cmdline, const std::string& exe_link,
                             const std::string& comm);

}  // namespace quorrel
