#pragma once
// The "memory-scan" thread: every 3 s it looks for the programs the signatures name, refuses online
// and protected games, opens the game's module, checks that the game's version fits, and keeps one
// "memory-read" thread per game running. It keeps one state line per signature and sets the
// plugin's status line from them on every pass.
//
// Only this thread touches the readers table and the states list; each reader thread owns its own
// state; the bus locks itself.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/memory/module.h"
#include "plugins/memory/refusal.h"
#include "plugins/memory/services.h"
#include "plugins/memory/signature.h"
#include "plugins/plugin.h"
#include "plugins/workers.h"

namespace quorrel {

struct MemoryStatus {
    std::string message;
    bool ok = true;
};

// "bad signature {}" per load error, then every state text; "waiting for a game" when there are
// none. Ok when there are no load errors and no state begins with "refused".
MemoryStatus memory_status_lines(const std::vector<std::string>& load_errors,
                                 const std::vector<std::pair<std::string, std::string>>& states);

class MemoryScanner {
public:
    MemoryScanner(PluginContext context, std::vector<Signature> signatures, std::vector<std::string> load_errors);
    MemoryScanner(const MemoryScanner&) = delete;
    MemoryScanner& operator=(const MemoryScanner&) = delete;
    // Stops every reader that is still running.
    ~MemoryScanner();

    // One pass; `should_stop` is asked while slow queries run, and a pass that sees it true ends at
    // once without setting the status.
    void pass(const StopCheck& should_stop);
    void stop_all_readers();

    // Sets (text) or removes (none) the state of an exe; a set state moves to the end of the list.
    void set_signature_state(const std::string& exe, std::optional<std::string> text);
    const std::vector<std::pair<std::string, std::string>>& states() const { return m_states; }

private:
    struct RunningReader {
        uint32_t pid = 0;
        ChannelWorker worker;
    };

    void scan_signature(const Signature& signature, const std::vector<RunningProgram>& running,
                        const std::vector<std::string>& installed);
    // Stops the exe's reader (waiting for its thread), then removes its statistics.
    void stop_reader(const std::string& exe);

    PluginContext m_context;
    std::vector<Signature> m_signatures;
    std::vector<std::string> m_load_errors;
    std::map<std::string, RunningReader> m_readers;  // by exe as written
    std::vector<std::pair<std::string, std::string>> m_states;
    WinePrefixServices m_wine_services;
    ModuleHashes m_hashes;
};

// Starts the "memory-scan" thread with its first pass at once; its stop ends every reader before it
// returns.
Result<ChannelWorker> memory_start_scan(PluginContext context, std::vector<Signature> signatures,
                                        std::vector<std::string> load_errors);

// The thread body: a pass, then up to 3 s of waiting for the stop message, until it comes.
void memory_scan_thread_main(MemoryScanner& scanner, ControlReceiver control);

}  // namespace quorrel
