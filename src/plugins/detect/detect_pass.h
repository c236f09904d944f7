#pragma once
// One detection pass: what OBS captures, the running programs and their windows, the Steam
// libraries, and the order in which those sources are trusted.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unordered_map>

#include "obs/obs_client.h"
#include "platform/desktop_windows.h"
#include "platform/processes.h"
#include "plugins/detect/game_table.h"
#include "plugins/plugin.h"

namespace quorrel {

struct DetectCandidate {
    std::string name;  // empty: no game
    std::string app;   // Steam app id when found through a Steam library
    std::string exe;
    std::string via;  // "obs", "foreground", "process", "fullscreen", "title", "none"
    bool operator==(const DetectCandidate&) const = default;
};

struct ObsCapture {
    std::string title;
    std::string exe;
};

struct DetectProcess {
    std::string exe;    // exe_stem_lower of the process name
    std::string title;  // its first visible top-level window's title, or empty
    std::string path;   // its executable's full path, or empty
};

struct DetectForeground {
    std::string exe;
    std::string title;
    std::string path;
    bool fullscreen = false;
};

struct WindowScan {
    std::vector<DetectProcess> processes;
    std::optional<DetectForeground> foreground;
};

struct SteamApp {
    std::string folder;  // lower-case, '/' separators, one '/' at the end
    std::string app_id;
    std::string name;
};

struct DetectMemory {
    std::vector<SteamApp> steam;
    std::optional<DetectCandidate> previous;
};

// Programs never reported as a game by their window alone.
bool is_non_game_program(const std::string& exe);
bool is_non_game_app_id(const std::string& app_id);

// "#3A" (either case of A) -> ':', "#22" -> '#'; everything else as it stands.
std::string detect_unescape_obs_window(std::string_view text);

// The window OBS on Linux keeps for its X11 window capture ("capture_window"):
// "{window id}\r\n{title}\r\n{class}", the id in decimal and the class the first part of
// WM_CLASS. Nothing for any other text, such as the empty text of a capture with no window chosen.
struct ObsX11Window {
    uint32_t id = 0;
    std::string title;
    std::string window_class;
};
std::optional<ObsX11Window> detect_parse_x11_window(std::string_view setting);

// The scene line: scene name, "LIVE", "REC" (those present) joined with " · ".
std::string detect_scene_line(const std::optional<std::string>& scene, bool streaming, bool recording);

// The OBS part of a pass. `scene_line` is set when OBS answered every request (empty when OBS is
// not connected); nothing when a request failed, so the old line stays.
struct ObsPart {
    std::optional<std::string> scene_line;
    std::optional<ObsCapture> capture;
};
ObsPart detect_obs_part(const ObsClient& obs, const std::function<bool()>& stopped);

// Builds the Steam index from the running "steam" process's folder; empty when there is none.
std::vector<SteamApp> detect_build_steam_index(const WindowScan& scan);

// Steps 4 to 7 of a pass: the rules in their order, the Minecraft title rule, keeping the last
// game while its program runs, and remembering the answer.
DetectCandidate detect_choose(const WindowScan& scan, const std::optional<ObsCapture>& capture, const GameTable& table,
                              DetectMemory& memory);

// The status line "{name} ({via})", or "no game".
std::string detect_status_text(const DetectCandidate& answer);

// One record per process of `processes`, in their order: exe_stem_lower of its name, the title
// mapped to its id (or empty) and its executable path (or empty).
// The game-table key of a running program's file name (lower-cased stem, with the few native Linux
// names that would otherwise be mistaken for a game's Windows program).
std::string detect_program_key(std::string_view name);
std::vector<DetectProcess> detect_collect_windows(const std::vector<ProcessInfo>& processes,
                                                  const std::unordered_map<uint32_t, std::string>& titles);

// The running programs with the title of each one's first window, and the foreground window's
// program (none when it has no window, or its process is not in the list). This program's own
// process and windows are left out.
WindowScan detect_scan_from(std::vector<ProcessInfo> processes, const DesktopWindows& desktop);

// The scan of the running programs and windows of this desktop.
WindowScan detect_scan_windows();

}  // namespace quorrel
