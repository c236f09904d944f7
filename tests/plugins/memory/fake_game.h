#pragma once
// The memory reader's tests read a real process: a small C program (fakegame.c) built without PIE,
// started as a child of the test (so that Yama's ptrace_scope 1 still lets the test read it), under
// whatever file name a case needs ("fakegame.exe", "EasyAntiCheat.exe", "CS2.EXE").
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bus/bus.h"
#include "peers/child_process.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/plugin.h"
#include "util/json.h"

namespace quorrel::memory_test {

namespace fs = std::filesystem;
using peers::TempFolder;
using peers::wait_until;

// Where a program built without PIE is loaded on x86-64.
inline constexpr uint64_t k_fakegame_base = 0x400000;

// A variable's offset from the module base, from `nm` of the built game.
uint64_t fakegame_offset(const std::string& symbol);

class FakeGame {
public:
    // Copies the built game to `folder`/`file_name` and starts it there. Its HOME is `folder`, so no
    // Wine prefix of the machine running the tests is looked at; `env` adds to that.
    FakeGame(const fs::path& folder, const std::string& file_name,
             std::map<std::string, std::optional<std::string>> env = {});
    ~FakeGame();
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    bool ok() const { return m_child != nullptr; }
    uint32_t pid() const;
    const fs::path& path() const { return m_path; }
    // Applies the next step of the game's script.
    void step();
    void stop();

private:
    fs::path m_path;
    std::unique_ptr<peers::ChildProcess> m_child;
};

// "{stem}-{random}.exe": a program name no other test run on the machine uses at the same time.
std::string unique_exe(const std::string& stem);

// The memory plugin started on a configuration folder; stopped when it goes out of scope, so a
// failed assertion never leaves its threads running.
class RunningPlugin {
public:
    RunningPlugin(const fs::path& config_folder, const Bus& bus);
    ~RunningPlugin() { stop(); }
    RunningPlugin(const RunningPlugin&) = delete;
    RunningPlugin& operator=(const RunningPlugin&) = delete;
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    // What the start wrote to standard error.
    const std::string& errors_written() const { return m_written; }
    void stop() { m_stop(); }

private:
    StopHandle m_stop;
    bool m_ok = false;
    std::string m_error;
    std::string m_written;
};

// A plugin context for the memory plugin: configuration folder, id "memory", the bus.
PluginContext memory_context(const fs::path& config_folder, const Bus& bus);

// Writes `document` as `config_folder`/memory/`file_name`.
void write_signature(const fs::path& config_folder, const std::string& file_name, const Json& document);

// A valid signature of the fake game with the given values (the version given by moduleSize or
// sha256 in `version`).
Json fake_signature(const std::string& name, const std::string& exe, Json version, Json values);

// One value entry.
Json value_entry(const std::string& name, const std::string& type, Json path, Json show);

// The memory plugin's status line ("" when none).
PluginStatus memory_status(const Bus& bus);
bool wait_for_status(const Bus& bus, const std::string& message,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

// The statistics object of one source, when it has one.
std::optional<Json> stats_of(const Bus& bus, const std::string& source);

}  // namespace quorrel::memory_test
