/*
 * Runs detection on its own thread: detect_thread_main repeats detect_pass, which asks OBS, scans
 * the windows, builds the Steam index while it is empty, chooses the answer and publishes the app,
 * game and status on the bus. The shared `stopped` check is asked after each step, so a stop that
 * arrives mid-pass keeps everything after it off the bus. One DetectMemory lives as long as the
 * thread and carries the Steam index and the previous answer from pass to pass.
 */
#include "plugins/detect/detect_plugin.h"

#include <chrono>

namespace quorrel {

bool detect_pass(const PluginContext& context, const GameTable& table, DetectMemory& memory,
                 const WindowScanner& scanner, const std::function<bool()>& stopped) {
    ObsPart obs = detect_obs_part(context.obs, stopped);
    if (stopped()) return false;
    // The scene text is replaced only when OBS answered every request; otherwise the bus keeps the
    // old line.
    if (obs.scene_line) bus_set_scene_text(context.bus, *obs.scene_line);

    WindowScan scan = scanner();
    if (stopped()) return false;

    // Built once per thread life; an empty index is tried again at the next pass.
    if (memory.steam.empty()) memory.steam = detect_build_steam_index(scan);
    if (stopped()) return false;

    DetectCandidate answer = detect_choose(scan, obs.capture, table, memory);
    if (stopped()) return false;
    bus_set_app(context.bus, answer.app);
    bus_set_game(context.bus, answer.name, answer.via);
    bus_set_status(context.bus, context.id, true, detect_status_text(answer));
    return true;
}

void detect_thread_main(PluginContext context, GameTable table, ControlReceiver control, WindowScanner scanner) {
    DetectMemory memory;
    bool stop_seen = false;
    // A message or a closed channel both mean stop; once seen it stays seen.
    auto stopped = [&control, &stop_seen] {
        if (!stop_seen) {
            StopMessage message;
            // try_recv gives Timeout only when nothing is waiting, so a message or a closed
            // channel latches stop_seen.
            if (control.try_recv(message) != RecvStatus::Timeout) stop_seen = true;
        }
        return stop_seen;
    };
    while (true) {
        detect_pass(context, table, memory, scanner, stopped);
        // The pass's own result is not used; stop_seen stays latched, so a stop seen during the
        // pass ends the thread here without the 5 s wait.
        if (stopped()) return;
        StopMessage message;
        if (control.recv_timeout(message, std::chrono::seconds(5)) != RecvStatus::Timeout) return;
    }
}

Result<StopHandle> DetectPlugin::start(PluginContext context) const {
    GameTable table = load_game_table(context.config_folder);
    // The lambda holds the context, table and scanner by move; the thread takes them over in the
    // same way.
    auto worker = spawn_channel_worker(
        "detect", [context = std::move(context), table = std::move(table),
                   scanner = m_scanner](ControlReceiver control) mutable {
            detect_thread_main(std::move(context), std::move(table), std::move(control), std::move(scanner));
        });
    // When the thread cannot be spawned, the error is returned and no detection runs.
    if (!worker) return make_error(worker.error());
    return stop_one_channel_worker(std::move(worker).value());
}

}  // namespace quorrel
