#pragma once
// Starting threads the way the whole program does: named (visible in debuggers and `top -H`), and
// with every exception caught at the thread's entry, because one escaping would end the program.
#include <functional>
#include <string>
#include <thread>

#include "util/result.h"

namespace quorrel {

// Starts a thread running `body`. An empty name leaves the thread unnamed. An exception escaping
// `body` is written to standard error as one line ("[{name}] ERROR thread failed: {what}") and the
// thread ends. Fails with the system's text when no thread can be started.
Result<std::thread> spawn_thread(std::string name, std::function<void()> body);

// Names the calling thread (at most 15 bytes are kept on Linux).
void set_current_thread_name(const std::string& name);

}  // namespace quorrel
