#include "plugins/detect/detect_pass.h"
#include "platform/process_self.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <string_view>

namespace quorrel {

namespace {

bool has_exe_suffix(std::string_view name) {
    return name.size() >= 4 && ascii_iequals(name.substr(name.size() - 4), ".exe");
}

}  // namespace

// The game table names programs by their Windows file names. A few native Linux programs would be
// read wrongly by that: KDE's file manager is called "dolphin" like the Windows Dolphin emulator,
// whose Linux build is "dolphin-emu". Programs run through Wine or Proton keep their ".exe" name
// and are looked up as on Windows.
std::string detect_program_key(std::string_view name) {
    std::string key = exe_stem_lower(name);
    if (has_exe_suffix(name)) return key;
    if (key == "dolphin-emu") return "dolphin";
    if (key == "dolphin") return "dolphin (file manager)";
    return key;
}

std::vector<DetectProcess> detect_collect_windows(const std::vector<ProcessInfo>& processes,
                                                  const std::unordered_map<uint32_t, std::string>& titles) {
    std::vector<DetectProcess> out;
    out.reserve(processes.size());
    for (const auto& process : processes) {
        DetectProcess record;
        record.exe = detect_program_key(utf8_sanitize(process.name));
        if (auto it = titles.find(process.pid); it != titles.end()) record.title = it->second;
        record.path = utf8_sanitize(process.path);
        out.push_back(std::move(record));
    }
    return out;
}

WindowScan detect_scan_from(std::vector<ProcessInfo> processes, const DesktopWindows& desktop) {
    // This program is never the game: its own window may cover the screen and have the focus, and
    // its name could be anything the user gave its file. Without its process, no rule can see it.
    const uint32_t self = current_process_id();
    std::erase_if(processes, [&](const ProcessInfo& process) { return process.pid == self; });

    std::unordered_map<uint32_t, std::string> titles;
    for (const auto& window : desktop.windows)
        if (!window.title.empty()) titles.emplace(window.pid, window.title);  // the first window wins

    WindowScan scan;
    scan.processes = detect_collect_windows(processes, titles);
    if (desktop.foreground) {
        for (const auto& process : processes) {
            if (process.pid != desktop.foreground->pid) continue;
            scan.foreground = DetectForeground{detect_program_key(utf8_sanitize(process.name)),
                                               utf8_sanitize(desktop.foreground->title),
                                               utf8_sanitize(process.path), desktop.foreground->fullscreen};
            break;
        }
    }
    return scan;
}

WindowScan detect_scan_windows() {
    // Processes first: a window whose program started after the listing is left for the next pass.
    std::vector<ProcessInfo> processes = list_processes();
    return detect_scan_from(std::move(processes), list_desktop_windows());
}

}  // namespace quorrel
