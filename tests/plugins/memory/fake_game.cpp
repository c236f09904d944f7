/*
 * Test helpers for the memory plugin: they launch copies of the built fakegame program, find its
 * symbols' offsets, write its configuration and read its bus output. fakegame_offset parses nm
 * output once per process and returns addresses relative to k_fakegame_base. FakeGame starts a
 * copy under a chosen file name and waits for it to print ready; only then does step() send
 * SIGUSR1. RunningPlugin starts MemoryPlugin with memory_context while capturing stderr, so tests
 * can inspect startup output and failure.
 */
#include "plugins/memory/fake_game.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "plugins/memory/memory_plugin.h"
#include "build_paths.h"

namespace quorrel::memory_test {

namespace {

// Runs nm on the built fakegame into a temporary file. It keeps each line whose first field parses
// completely as hexadecimal, and skips lines with fewer than three fields. A later duplicate name
// overwrites an earlier one.
std::map<std::string, uint64_t> read_symbols() {
    TempFolder folder("nm");
    peers::ChildOptions options;
    options.out_file = (folder / "symbols.txt").string();
    options.search_path = true;
    auto nm = peers::ChildProcess::start("nm", {quorrel::build_paths::fakegame}, options);
    if (!nm || !wait_until([&] { return !nm->running(); }, std::chrono::seconds(30)))
        throw std::runtime_error("nm did not run");
    std::map<std::string, uint64_t> symbols;
    std::istringstream lines(peers::read_whole_file(folder / "symbols.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        // "0000000000404060 D score"; undefined symbols have no address.
        std::istringstream fields(line);
        std::string address, kind, name;
        if (!(fields >> address >> kind >> name)) continue;
        uint64_t value = 0;
        auto [ptr, err] = std::from_chars(address.data(), address.data() + address.size(), value, 16);
        if (err == std::errc() && ptr == address.data() + address.size()) symbols[name] = value;
    }
    return symbols;
}

}  // namespace

uint64_t fakegame_offset(const std::string& symbol) {
    // Static, so nm runs once, on first use; if read_symbols throws, the next call tries again.
    static const std::map<std::string, uint64_t> symbols = read_symbols();
    auto it = symbols.find(symbol);
    if (it == symbols.end()) throw std::runtime_error("no symbol " + symbol);
    // For instance, an address of 0x404060 with a base of 0x400000 would give 0x4060.
    return it->second - k_fakegame_base;
}

FakeGame::FakeGame(const fs::path& folder, const std::string& file_name,
                   std::map<std::string, std::optional<std::string>> env)
    : m_path(folder / file_name) {
    fs::create_directories(folder);
    // Copying lets each test run the game under its own file name, such as one from unique_exe;
    // owner permissions are then added so the copy can be executed.
    fs::copy_file(quorrel::build_paths::fakegame, m_path, fs::copy_options::overwrite_existing);
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add);
    peers::ChildOptions options;
    options.env_changes = std::move(env);
    // HOME defaults to the game's folder unless the caller supplies its own entry.
    if (!options.env_changes.contains("HOME")) options.env_changes["HOME"] = folder.string();
    const fs::path out = folder / (file_name + ".out");
    options.out_file = out.string();
    m_child = peers::ChildProcess::start(m_path.string(), {}, options);
    // The start can return before the game runs (even before its program is mapped); it says
    // "ready" once a step signal can no longer be lost.
    if (m_child && !wait_until([&] { return peers::read_whole_file(out) == "ready\n"; }, std::chrono::seconds(30)))
        m_child.reset();
}

FakeGame::~FakeGame() { stop(); }

uint32_t FakeGame::pid() const { return m_child ? static_cast<uint32_t>(m_child->pid()) : 0; }

void FakeGame::step() {
    if (m_child) m_child->signal(SIGUSR1);
}

void FakeGame::stop() {
    if (m_child) m_child->stop(std::chrono::milliseconds(0));
    m_child.reset();
}

std::string unique_exe(const std::string& stem) {
    std::random_device random;
    char suffix[16];
    // Eight zero-padded hex digits of randomness, e.g. stem "game" gives "game-1a2b3c4d.exe", so
    // concurrent tests rarely share a name.
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    return stem + "-" + suffix + ".exe";
}

RunningPlugin::RunningPlugin(const fs::path& config_folder, const Bus& bus) {
    ::testing::internal::CaptureStderr();
    auto started = MemoryPlugin().start(memory_context(config_folder, bus));
    m_written = ::testing::internal::GetCapturedStderr();
    m_ok = started.ok();
    if (started) {
        m_stop = std::move(started).value();
    } else {
        m_error = started.error();
    }
}

PluginContext memory_context(const fs::path& config_folder, const Bus& bus) {
    ConfigStore store(config_folder, Config{});
    return PluginContext{config_folder, Json{{"enabled", true}},         Json{{"enabled", false}}, "memory", bus,
                         ObsClient(),   SettingsHandle{"memory", store}, ActionRegistry()};
}

void write_signature(const fs::path& config_folder, const std::string& file_name, const Json& document) {
    fs::create_directories(config_folder / "memory");
    peers::write_file(config_folder / "memory" / file_name, json_dump(document));
}

Json fake_signature(const std::string& name, const std::string& exe, Json version, Json values) {
    Json document = Json::object();
    document["safe"] = true;
    document["name"] = name;
    document["exe"] = exe;
    document["version"] = std::move(version);
    document["pollMs"] = 50;
    document["values"] = std::move(values);
    return document;
}

Json value_entry(const std::string& name, const std::string& type, Json path, Json show) {
    return Json{{"name", name}, {"type", type}, {"path", std::move(path)}, {"show", std::move(show)}};
}

PluginStatus memory_status(const Bus& bus) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find("memory");
    // Returns an empty PluginStatus while the plugin has reported none.
    return it == statuses.end() ? PluginStatus{} : it->second;
}

bool wait_for_status(const Bus& bus, const std::string& message, std::chrono::milliseconds limit) {
    return wait_until([&] { return memory_status(bus).message == message; }, limit);
}

std::optional<Json> stats_of(const Bus& bus, const std::string& source) {
    for (const auto& [id, object] : bus_snapshot(bus).stats)
        if (id == source) return object;
    return std::nullopt;
}

}  // namespace quorrel::memory_test
