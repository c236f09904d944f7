#pragma once
// What a program needs to know about and do with programs: its own file and command line, starting
// another program, and ending itself. Starting never goes through a shell: the argument vector is
// handed to the new program as it is.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace quorrel {

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// Full path of the running program file. Fails with the system's text.
Result<std::string> self_exe_path();

// The arguments this process was started with, without the program name, unchanged and in order.
Result<std::vector<std::string>> self_arguments();

struct SpawnOptions {
    // Added to this process's environment, replacing variables of the same name.
    EnvironmentAdditions environment;
    // When not empty, the new process's standard output / standard error go to this file (created or
    // truncated) instead of this process's.
    std::string stdout_file;
    std::string stderr_file;
};

// Starts `program` (a full path, not looked up in PATH) with `arguments` (without the program name).
// The working folder is inherited; of the open files only standard input, output and error pass on.
// Returns the new process's id, or fails with the system's text.
// The new process is not waited for.
Result<long> spawn_process(const std::string& program, const std::vector<std::string>& arguments,
                           const SpawnOptions& options = {});

// Waits for a process started by spawn_process to end and returns its exit code (or -1 when it was
// ended by a signal). For tests and helpers that need the outcome of a short child.
Result<int> wait_process(long pid);

// Whether a process started by spawn_process has ended; reaps it when it has. Never waits.
Result<bool> process_ended(long pid);

// The full path of the executable `name` in the folders of PATH, when there is one.
std::optional<std::string> find_program_in_path(const std::string& name);

struct CaptureOptions {
    // The program is ended (with everything it started) once this has passed, and what it printed
    // so far is the result: a tool that hangs must not hold its caller.
    std::chrono::milliseconds limit{5000};
    // Output beyond this many bytes is read and dropped, so the program never blocks on a full pipe.
    std::size_t max_bytes = 4u << 20;
    // Asked about every 100 ms while the program runs; true ends it at once (the caller is stopping).
    std::function<bool()> should_stop;
};

// Runs `program`, looked up on PATH like a shell would, with `arguments`, and gives what it wrote
// to standard output. Its standard input and error are /dev/null; its exit status is not looked
// at. Fails with the system's text only when it cannot be started.
Result<std::string> run_program_output(const std::string& program, const std::vector<std::string>& arguments,
                                       const CaptureOptions& options = {});

// Whether `bytes`, the whole content of a program file, is a program this system can run: on Linux
// an ELF executable (or position-independent executable) built for this machine's processor, word
// size and byte order. A Windows program, a script or a program for another processor is not.
bool is_program_for_this_system(std::string_view bytes);

// Flushes standard output and standard error and ends the process at once with `code`. No static
// destructor runs, so threads still running cannot trip over torn-down globals.
[[noreturn]] void exit_process(int code);

// The system's description of an error number ("No such file or directory").
std::string system_error_text(int error_number);

}  // namespace quorrel
