/*
 * Decides which game is being played from one scan of windows and processes, the window an OBS
 * capture source points at, a table of known programs and an index of installed Steam apps.
 * detect_choose tries its sources in a fixed order: the OBS capture, the foreground window, any
 * process, a fullscreen foreground window, a Minecraft window title, then the previous answer
 * while its program still runs. It records the result in DetectMemory for the next pass.
 * detect_obs_part gathers the OBS scene line and capture, and detect_build_steam_index fills
 * memory.steam.
 */
#include "plugins/detect/detect_pass.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>

#include "platform/files.h"
#include "steam/steam_library.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// Program keys that is_non_game_program matches exactly and case-sensitively; they keep a window
// from being named as a game in the OBS and fullscreen steps.
constexpr std::array<std::string_view, 32> kNonGamePrograms = {
    "explorer",       "chrome",  "msedge", "firefox",         "brave",      "opera",         "vivaldi",
    "obs64",          "obs",     "code",   "devenv",          "vlc",        "mpv",           "spotify",
    "discord",        "slack",   "teams",  "powerpnt",        "winword",    "excel",         "steamwebhelper",
    "applicationframehost",      "textinputhost", "searchhost", "shellexperiencehost", "lockapp", "finder",
    "dock",           "windowserver", "screenclippinghost", "snippingtool", "steam"};

// Steam app ids that detect_build_steam_index leaves out of the index.
constexpr std::array<std::string_view, 11> kNonGameAppIds = {"228980",  "250820",  "431960",  "993090",
                                                              "1494460", "2113850", "2434730", "3419430",
                                                              "3511030", "3678970", "4099820"};

// Matches by prefix against folders stored lowered with one trailing slash, so a program under
// .../common/game/bin/ matches .../common/game/, but one under .../common/game2/ does not.
const SteamApp* steam_match(const std::vector<SteamApp>& apps, const std::string& path) {
    if (path.empty()) return nullptr;
    std::string lowered = path_lower_slashes(path);
    for (const auto& app : apps)
        if (lowered.compare(0, app.folder.size(), app.folder) == 0) return &app;
    return nullptr;
}

// Returns the first match in scan order; later processes with the same exe are never seen.
const DetectProcess* first_with_exe(const WindowScan& scan, const std::string& exe) {
    for (const auto& p : scan.processes)
        if (p.exe == exe) return &p;
    return nullptr;
}

std::optional<DetectCandidate> choose_obs(const WindowScan& scan, const std::optional<ObsCapture>& capture,
                                          const GameTable& table, const std::vector<SteamApp>& steam) {
    // The captured program must still be running; its path then picks a Steam name first and a
    // table name second.
    if (!capture || capture->exe.empty()) return std::nullopt;
    const DetectProcess* process = first_with_exe(scan, capture->exe);
    if (process == nullptr) return std::nullopt;
    if (const SteamApp* app = steam_match(steam, process->path))
        return DetectCandidate{app->name, app->app_id, capture->exe, "obs"};
    if (auto it = table.find(capture->exe); it != table.end())
        return DetectCandidate{it->second, "", capture->exe, "obs"};
    // The non-game list is checked only after the Steam and table lookups, so a listed program
    // that is in the table still counts.
    if (is_non_game_program(capture->exe)) return std::nullopt;
    return DetectCandidate{capture->title.empty() ? capture->exe : capture->title, "", capture->exe, "obs"};
}

std::optional<DetectCandidate> choose_foreground(const WindowScan& scan, const GameTable& table,
                                                 const std::vector<SteamApp>& steam) {
    if (!scan.foreground) return std::nullopt;
    const auto& fg = *scan.foreground;
    std::string path = fg.path;
    // When the foreground window reports no path, the path of the first process with the same exe
    // is used.
    if (path.empty())
        if (const DetectProcess* p = first_with_exe(scan, fg.exe)) path = p->path;
    if (const SteamApp* app = steam_match(steam, path)) return DetectCandidate{app->name, app->app_id, fg.exe, "foreground"};
    if (auto it = table.find(fg.exe); it != table.end()) return DetectCandidate{it->second, "", fg.exe, "foreground"};
    return std::nullopt;
}

std::optional<DetectCandidate> choose_process(const WindowScan& scan, const GameTable& table,
                                              const std::vector<SteamApp>& steam) {
    // Every process is tried against the table before any is tried against Steam, and a Steam
    // match needs a window title and a path.
    for (const auto& p : scan.processes)
        if (auto it = table.find(p.exe); it != table.end()) return DetectCandidate{it->second, "", p.exe, "process"};
    for (const auto& p : scan.processes) {
        if (p.title.empty() || p.path.empty()) continue;
        if (const SteamApp* app = steam_match(steam, p.path)) return DetectCandidate{app->name, app->app_id, p.exe, "process"};
    }
    return std::nullopt;
}

std::optional<DetectCandidate> choose_fullscreen(const WindowScan& scan) {
    if (!scan.foreground) return std::nullopt;
    const auto& fg = *scan.foreground;
    // The window title becomes the name; no table or Steam lookup is made here.
    if (!fg.fullscreen || fg.title.empty() || is_non_game_program(fg.exe)) return std::nullopt;
    return DetectCandidate{fg.title, "", fg.exe, "fullscreen"};
}

// The program that shows the window of an X11 window capture now.
std::optional<ObsCapture> detect_x11_capture(std::string_view setting) {
    // The setting names the window; the desktop maps it to a process id, and that process's name
    // gives the program key.
    std::optional<ObsX11Window> window = detect_parse_x11_window(setting);
    if (!window) return std::nullopt;
    std::optional<uint32_t> pid = desktop_window_process(window->id, window->title, window->window_class);
    if (!pid) return std::nullopt;
    for (const auto& process : list_processes())
        if (process.pid == *pid) return ObsCapture{window->title, detect_program_key(utf8_sanitize(process.name))};
    return std::nullopt;
}

}  // namespace

bool is_non_game_program(const std::string& exe) {
    return std::find(kNonGamePrograms.begin(), kNonGamePrograms.end(), exe) != kNonGamePrograms.end();
}

bool is_non_game_app_id(const std::string& app_id) {
    return std::find(kNonGameAppIds.begin(), kNonGameAppIds.end(), app_id) != kNonGameAppIds.end();
}

std::string detect_unescape_obs_window(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Reads left to right without rescanning its own output: "#3A" or "#3a" becomes ':' and
        // "#22" becomes '#', so "#223A" gives "#3A".
        if (text.size() - i >= 3 && text[i] == '#' && text[i + 1] == '3' && (text[i + 2] == 'A' || text[i + 2] == 'a')) {
            out.push_back(':');
            i += 3;
        } else if (text.size() - i >= 3 && text.compare(i, 3, "#22") == 0) {
            out.push_back('#');
            i += 3;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

std::optional<ObsX11Window> detect_parse_x11_window(std::string_view setting) {
    constexpr std::string_view kDivider = "\r\n";
    const size_t first = setting.find(kDivider);
    const size_t last = setting.rfind(kDivider);
    // Needs two separate dividers: the id comes first, the title lies between the first and last
    // divider, and the class follows the last, so extra dividers stay inside the title.
    // "17\r\nName\r\ncls" gives id 17.
    if (first == std::string_view::npos || last == first) return std::nullopt;
    const std::string_view id_text = setting.substr(0, first);
    uint32_t id = 0;
    auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    // The id must be the whole first part, written in decimal and nonzero.
    if (error != std::errc() || end != id_text.data() + id_text.size() || id == 0) return std::nullopt;
    return ObsX11Window{id, utf8_sanitize(setting.substr(first + kDivider.size(), last - first - kDivider.size())),
                        utf8_sanitize(setting.substr(last + kDivider.size()))};
}

std::string detect_scene_line(const std::optional<std::string>& scene, bool streaming, bool recording) {
    std::vector<std::string> parts;
    if (scene) parts.push_back(*scene);
    if (streaming) parts.emplace_back("LIVE");
    if (recording) parts.emplace_back("REC");
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Parts are joined by " · ": scene "Main" while streaming gives "Main · LIVE", and nothing
        // known gives an empty line.
        if (i > 0) line += " \xC2\xB7 ";
        line += parts[i];
    }
    return line;
}

ObsPart detect_obs_part(const ObsClient& obs, const std::function<bool()>& stopped) {
    ObsPart part;
    // Without a connected client it returns at once with an empty scene line.
    if (!obs || !obs_is_connected(obs)) {
        part.scene_line = "";
        return part;
    }
    auto scene_reply = obs_request(obs, "GetCurrentProgramScene", Json());
    // A failed request, or a stop between requests, returns a default ObsPart and drops what was
    // gathered so far.
    if (!scene_reply || stopped()) return {};
    std::optional<std::string> scene;
    if (auto name = json_get_string(*scene_reply, "currentProgramSceneName"); name && !name->empty()) scene = name;
    auto stream_reply = obs_request(obs, "GetStreamStatus", Json());
    if (!stream_reply || stopped()) return {};
    bool streaming = json_get_bool(*stream_reply, "outputActive").value_or(false);
    auto record_reply = obs_request(obs, "GetRecordStatus", Json());
    if (!record_reply || stopped()) return {};
    bool recording = json_get_bool(*record_reply, "outputActive").value_or(false);
    // With no scene name, the item list is asked for the empty name.
    auto items_reply = obs_request(obs, "GetSceneItemList", Json{{"sceneName", scene.value_or("")}});
    if (!items_reply || stopped()) return {};

    const Json* items = json_find(*items_reply, "sceneItems");
    if (items != nullptr && items->is_array()) {
        for (const auto& item : *items) {
            // Only enabled window, game and X11 window captures are looked at, in list order; the
            // first one that yields a capture ends the search.
            if (json_get_bool(item, "sceneItemEnabled") != true) continue;
            auto kind = json_get_string(item, "inputKind");
            if (!kind || (*kind != "window_capture" && *kind != "game_capture" && *kind != "xcomposite_input")) continue;
            auto settings = obs_request(obs, "GetInputSettings",
                                        Json{{"inputName", json_get_string(item, "sourceName").value_or("")}});
            if (!settings || stopped()) return {};
            const Json* input = json_find(*settings, "inputSettings");
            if (*kind == "xcomposite_input") {
                auto chosen = input ? json_get_string(*input, "capture_window") : std::nullopt;
                if (auto capture = chosen ? detect_x11_capture(*chosen) : std::nullopt) {
                    part.capture = std::move(capture);
                    break;
                }
                continue;
            }
            auto window = input ? json_get_string(*input, "window") : std::nullopt;
            if (!window) continue;
            std::vector<std::string> pieces;
            size_t start = 0;
            while (true) {
                // The window setting is split on raw colons; escaped ones (#3A) survive the split
                // and are unescaped afterwards.
                size_t colon = window->find(':', start);
                pieces.push_back(window->substr(start, colon == std::string::npos ? std::string::npos : colon - start));
                if (colon == std::string::npos) break;
                start = colon + 1;
            }
            if (pieces.size() < 3) continue;
            std::string title;
            // All pieces but the last two form the title, rejoined with ':'; the last piece is the
            // program and the one before it is not used. "Game:Cls:game.exe" gives the title
            // "Game".
            for (size_t i = 0; i + 2 < pieces.size(); ++i) {
                if (i > 0) title += ':';
                title += pieces[i];
            }
            part.capture = ObsCapture{detect_unescape_obs_window(title),
                                      exe_stem_lower(detect_unescape_obs_window(pieces.back()))};
            break;
        }
    }
    part.scene_line = detect_scene_line(scene, streaming, recording);
    return part;
}

std::vector<SteamApp> detect_build_steam_index(const WindowScan& scan) {
    std::vector<SteamApp> apps;
    const DetectProcess* steam = first_with_exe(scan, "steam");
    // Without a running Steam program whose path is known, the index stays empty.
    if (steam == nullptr || steam->path.empty()) return apps;
    const std::filesystem::path steam_folder = steam_folder_of_program(steam->path);
    if (steam_folder.empty()) return apps;

    // Here only the libraries the file names count; the Steam folder alone when it names none.
    auto vdf = read_file(steam_folder / "steamapps" / "libraryfolders.vdf");
    // An unreadable file is passed on as empty text.
    std::vector<std::filesystem::path> libraries = steam_library_folders_listed(vdf ? *vdf : std::string());
    if (libraries.empty()) libraries.push_back(steam_folder);

    for (const auto& library : libraries) {
        for (auto& app : steam_installed_apps(library)) {
            if (is_non_game_app_id(app.app_id)) continue;
            // Lowered, with trailing slashes trimmed and exactly one put back, which is the form
            // steam_match compares against.
            std::string folder = path_lower_slashes(utf8_sanitize(app.folder.string()));
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            folder.push_back('/');
            apps.push_back(SteamApp{folder, std::move(app.app_id), std::move(app.name)});
        }
    }
    return apps;
}

DetectCandidate detect_choose(const WindowScan& scan, const std::optional<ObsCapture>& capture, const GameTable& table,
                              DetectMemory& memory) {
    std::optional<DetectCandidate> answer = choose_obs(scan, capture, table, memory.steam);
    if (!answer) answer = choose_foreground(scan, table, memory.steam);
    if (!answer) answer = choose_process(scan, table, memory.steam);
    if (!answer) answer = choose_fullscreen(scan);
    if (!answer) {
        // Compiled once; it matches titles that start with "Minecraft", an optional '*',
        // whitespace and a digit, such as "Minecraft 5". Quiet keeps RE2 from logging.
        static const re2::RE2 minecraft(R"(^Minecraft\*?\s+[0-9])", re2::RE2::Quiet);
        for (const auto& p : scan.processes) {
            if (re2::RE2::PartialMatch(p.title, minecraft)) {
                // The exe is always reported as javaw, whatever process holds the title.
                answer = DetectCandidate{"Minecraft", "", "javaw", "title"};
                break;
            }
        }
    }
    // The previous answer is reused only while its program still appears among the processes.
    if (!answer && memory.previous && !memory.previous->exe.empty() && first_with_exe(scan, memory.previous->exe))
        answer = memory.previous;
    if (!answer) answer = DetectCandidate{"", "", "", "none"};
    // An answer without a name clears the memory, so a nameless result is never reused.
    if (answer->name.empty()) memory.previous.reset();
    else memory.previous = answer;
    return *answer;
}

std::string detect_status_text(const DetectCandidate& answer) {
    // For example, "Minecraft (title)".
    if (answer.name.empty()) return "no game";
    return answer.name + " (" + answer.via + ")";
}

}  // namespace quorrel
