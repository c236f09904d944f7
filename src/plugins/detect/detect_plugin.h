#pragma once
// "detect": finds the game being played, every 5 seconds, and publishes it on the bus (name, how
// it was found, Steam app id), with the OBS scene line and the plugin's status line.
#include <functional>

#include "plugins/catalogue_info.h"
#include "plugins/detect/detect_pass.h"
#include "plugins/detect/game_table.h"
#include "plugins/workers.h"

namespace quorrel {

// Lists the running programs and their windows for one pass.
using WindowScanner = std::function<WindowScan()>;

class DetectPlugin : public CataloguePlugin {
public:
    // The program scans the whole desktop; tests narrow the scan to the programs they started, so
    // that other programs on the machine cannot change what they see.
    explicit DetectPlugin(WindowScanner scanner = detect_scan_windows)
        : CataloguePlugin("detect"), m_scanner(std::move(scanner)) {}
    Json default_settings() const override { return Json{{"enabled", true}}; }
    // Builds the game table and starts the "detect" thread. The stop handle sends the stop
    // message and waits for the thread, which notices it between the steps of a pass: at most one
    // OBS request (up to 8 s) is awaited, and a stopped thread never publishes again.
    Result<StopHandle> start(PluginContext context) const override;

private:
    WindowScanner m_scanner;
};

// One pass: OBS, the scan, the Steam index, the rules, then the answer on the bus. `stopped` is
// asked between the steps; once it says true nothing more is published. False when it stopped.
bool detect_pass(const PluginContext& context, const GameTable& table, DetectMemory& memory,
                 const WindowScanner& scanner, const std::function<bool()>& stopped);

// The thread's loop: a pass, then up to 5 s waiting for the stop message, until it arrives or the
// channel closes. The bus keeps what the last pass set.
void detect_thread_main(PluginContext context, GameTable table, ControlReceiver control, WindowScanner scanner);

}  // namespace quorrel
