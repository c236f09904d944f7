#include "plugins/memory/scanner.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "plugins/memory/reader.h"
#include "plugins/memory/refusal.h"
#include "text/unicode.h"

namespace quorrel {

namespace {

constexpr auto k_scan_interval = std::chrono::seconds(3);

std::string stats_source_of(const std::string& exe) { return "memory:" + exe; }

}  // namespace

MemoryStatus memory_status_lines(const std::vector<std::string>& load_errors,
                                 const std::vector<std::pair<std::string, std::string>>& states) {
    MemoryStatus status;
    std::vector<std::string> lines;
    for (const auto& error : load_errors) lines.push_back("bad signature " + error);
    for (const auto& [exe, text] : states) {
        lines.push_back(text);
        if (text.starts_with("refused")) status.ok = false;
    }
    if (!load_errors.empty()) status.ok = false;
    for (const auto& line : lines) {
        if (!status.message.empty()) status.message += " | ";
        status.message += line;
    }
    if (lines.empty()) status.message = "waiting for a game";
    return status;
}

MemoryScanner::MemoryScanner(PluginContext context, std::vector<Signature> signatures,
                             std::vector<std::string> load_errors)
    : m_context(std::move(context)), m_signatures(std::move(signatures)), m_load_errors(std::move(load_errors)) {}

MemoryScanner::~MemoryScanner() { stop_all_readers(); }

void MemoryScanner::set_signature_state(const std::string& exe, std::optional<std::string> text) {
    std::erase_if(m_states, [&](const auto& entry) { return entry.first == exe; });
    if (text) m_states.emplace_back(exe, std::move(*text));
}

void MemoryScanner::stop_reader(const std::string& exe) {
    auto it = m_readers.find(exe);
    if (it == m_readers.end()) return;
    RunningReader reader = std::move(it->second);
    m_readers.erase(it);
    stop_channel_worker(reader.worker);
    bus_set_plugin_stats(m_context.bus, stats_source_of(exe), std::nullopt);
}

void MemoryScanner::stop_all_readers() {
    while (!m_readers.empty()) {
        const std::string exe = m_readers.begin()->first;  // the key goes with the entry
        stop_reader(exe);
    }
}

void MemoryScanner::scan_signature(const Signature& signature, const std::vector<RunningProgram>& running,
                                   const std::vector<std::string>& installed) {
    const std::string& exe = signature.exe;
    auto program = std::find_if(running.begin(), running.end(),
                                [&](const RunningProgram& p) { return ascii_iequals(p.name, exe); });
    if (program == running.end()) {
        stop_reader(exe);
        set_signature_state(exe, std::nullopt);
        return;
    }
    if (auto reason = memory_refusal_reason(exe, running, installed)) {
        stop_reader(exe);
        set_signature_state(exe, "refused " + signature.name + ": " + *reason);
        return;
    }
    if (auto it = m_readers.find(exe); it != m_readers.end() && it->second.pid == program->pid) return;
    stop_reader(exe);  // a reader of an earlier run of the game

    auto opened = memory_open_module(program->pid, signature.module);
    if (!opened) {
        set_signature_state(exe, "refused " + signature.name + ": " + opened.error());
        return;
    }
    if (Status fits = memory_check_version(signature, *opened, m_hashes); !fits) {
        set_signature_state(exe, "refused " + signature.name + ": " + fits.error());
        return;  // the opened process is closed here
    }

    // std::function needs a copyable body: the reader travels in a shared box and is moved out once.
    auto box = std::make_shared<std::optional<MemoryReader>>(
        MemoryReader{signature, m_context, std::move(opened).value(), stats_source_of(exe), {}});
    auto worker = spawn_channel_worker("memory-read", [box](ControlReceiver control) {
        MemoryReader reader = std::move(**box);
        box->reset();
        memory_read_thread_main(std::move(reader), std::move(control));
    });
    if (!worker) {
        set_signature_state(exe, "refused " + signature.name + ": could not start a reader (" + worker.error() + ")");
        return;
    }
    m_readers.emplace(exe, RunningReader{program->pid, std::move(worker).value()});
    set_signature_state(exe, "reading " + signature.name);
}

void MemoryScanner::pass(const StopCheck& should_stop) {
    const std::vector<ProcessInfo> processes = list_processes();
    const std::vector<RunningProgram> running = memory_running_process_names(processes);
    std::vector<std::string> installed = memory_installed_service_names(should_stop);
    if (should_stop()) return;  // the queries were cut short: their lists are not whole
    for (auto& name : m_wine_services.service_names(processes)) installed.push_back(std::move(name));

    for (const auto& signature : m_signatures) scan_signature(signature, running, installed);

    MemoryStatus status = memory_status_lines(m_load_errors, m_states);
    bus_set_status(m_context.bus, m_context.id, status.ok, std::move(status.message));
}

void memory_scan_thread_main(MemoryScanner& scanner, ControlReceiver control) {
    bool stopping = false;
    const StopCheck should_stop = [&] {
        StopMessage message;
        if (!stopping && control.try_recv(message) != RecvStatus::Timeout) stopping = true;
        return stopping;
    };
    for (;;) {
        scanner.pass(should_stop);
        if (stopping) break;
        StopMessage message;
        if (control.recv_timeout(message, k_scan_interval) != RecvStatus::Timeout) break;
    }
    scanner.stop_all_readers();
}

Result<ChannelWorker> memory_start_scan(PluginContext context, std::vector<Signature> signatures,
                                        std::vector<std::string> load_errors) {
    auto scanner = std::make_shared<MemoryScanner>(std::move(context), std::move(signatures), std::move(load_errors));
    return spawn_channel_worker(
        "memory-scan", [scanner](ControlReceiver control) { memory_scan_thread_main(*scanner, std::move(control)); });
}

}  // namespace quorrel
