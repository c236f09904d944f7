#pragma once
// The window's application state. Start-up hands the runner UiHandles; ui_create_app builds the
// UiApp once on the main thread, and the runner calls ui_begin_frame and ui_update_frame for every
// frame until the window closes. Work that other threads finish reaches the window only through
// the notice channel, drained at the start of each frame.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "config/config.h"
#include "config/config_saver.h"
#include "obs/obs_client.h"
#include "plugins/host.h"
#include "ui/icon.h"
#include "ui/repaint.h"
#include "ui/shot.h"
#include "ui/site/site.h"
#include "ui/theme.h"
#include "ui/toast.h"
#include "util/channel.h"
#include "util/json.h"

namespace quorrel {

class TaskPool;
class WindowCommands;

struct UiHandles {
    std::optional<std::string> server_error;
    std::optional<std::string> config_warning;
    Bus bus;
    ObsClient obs;
    PluginHost host;
    ConfigStore config_store;
    // Where the window's buttons run their work (never on the frame loop). Owned by start-up,
    // which stops and joins it after the window has closed.
    TaskPool* jobs = nullptr;
    // The port the feed server was started on for this run ("--port", else the configured one).
    // Every feed address the window shows or copies uses it: a port saved in the settings moves
    // the server only at the next start.
    uint16_t port = 7652;
    // Whether "--port" chose `port` for this run (the saved port applies at the next start without it).
    bool port_from_switch = false;
};

enum class UiPage : uint8_t { NowPlaying = 0, Plugins = 1, Automations = 2, AiHelper = 3, Overlay = 4, Settings = 5 };

inline constexpr const char* kPageNames[] = {"Now playing", "Plugins", "Automations",
                                             "AI helper",   "Overlay", "Settings"};

struct UiObsForm {
    std::string url;
    std::string password;
    bool enabled = false;
    bool operator==(const UiObsForm&) const = default;
};

// Where the UI scale slider stood when its value was let go: the point of it under the pointer (its
// middle when no pointer was on it), in window pixels, and that point's place down the slider (0
// top, 1 bottom). Once the new scale has laid the page out again, the page scrolls so that the
// slider stands there again.
struct UiScaleSliderAnchor {
    float y = 0;
    float fraction = 0.5f;
    float from_zoom = 0;  // the zoom when it was let go; the anchor waits for another
    int frames = 0;       // frames waited for the new zoom, or scrolled towards the place
};

using PluginTab = uint8_t;
inline constexpr PluginTab kAllPluginTabs = 255;

struct UiApp {
    explicit UiApp(UiHandles h) : handles(std::move(h)) {}

    Receiver<std::string> notices_rx;
    NoticeSender notices;
    Config config;
    std::string applied_skin;
    float applied_ui_scale = 0.0f;
    bool applied_reduce_motion = false;
    std::string token_input;
    std::string plugin_search;
    UiHandles handles;
    std::optional<UiObsForm> obs_form;
    // The saved OBS settings the form was filled from: an untouched form follows config.json.
    std::optional<UiObsForm> obs_form_from;
    std::optional<OverlayLook> overlay_look;
    std::optional<UiToast> toast;
    std::optional<UiShotState> shot;
    std::optional<float> ui_scale_input;
    std::optional<UiScaleSliderAnchor> ui_scale_anchor;
    std::chrono::steady_clock::time_point started_at;
    SkinPalette palette;
    std::map<std::string, Json> pending_settings;
    // For each entry of pending_settings: the effective settings it was taken from. What differs
    // between the two is what the user changed on the card; everything else follows config.json.
    std::map<std::string, Json> pending_from;
    std::map<std::string, std::pair<std::string, bool>> json_editor_text;
    // The pending value that the raw JSON editor's text was written from.
    std::map<std::string, Json> json_editor_from;
    std::map<std::string, std::string> ai_questions;
    std::shared_ptr<SiteState> site = std::make_shared<SiteState>();
    std::optional<std::string> consent_plugin;
    std::optional<uint16_t> port_input;
    // The configuration store's warnings as the window last took them (see ui_take_config_warnings).
    std::vector<std::string> config_warnings;
    PluginTab plugin_tab = kAllPluginTabs;
    UiPage page = UiPage::NowPlaying;

    // Between the frame and the runner: the picture the runner took for the screenshot mode, and
    // the zoom the fonts were last built at.
    std::optional<RgbaImage> shot_picture;
    float font_zoom = 0.0f;
    // How many frames in a row were drawn with all their text in the font atlas.
    int frames_with_fonts = 0;
    bool close_requested = false;
    // Set by the runner: lets the window's jobs ask for a frame, and does nothing once it closed.
    std::shared_ptr<UiRepaint> repaint;
    // The native window the chrome moves, resizes, maximises and minimises; set by the runner.
    WindowCommands* window = nullptr;
    // Writes config.json for the window's settings (started by the first save). Declared last, so
    // it is destroyed first: when the window is gone, every change still queued is written before
    // the app goes away.
    std::unique_ptr<ConfigSaver> config_saver;
};

// The start page named by QUORREL_PAGE: the value lower-cased, matched against the page names
// lower-cased with their spaces removed; anything else (or unset) is Now playing.
UiPage ui_start_page(const std::optional<std::string>& value);

// How long the window may wait for its next frame: 33 ms while the OBS scene line says "LIVE"
// (and motion is not reduced), so the live badge pulses; 250 ms otherwise.
std::chrono::milliseconds ui_repaint_interval(const std::string& scene_line, bool reduce_motion);

// Needs a current ImGui context (the fonts and the look go into it).
UiApp ui_create_app(UiHandles handles);

// Before the toolkit's frame starts: a fresh configuration copy, and the look re-applied when the
// skin, the UI scale or reduce motion changed. True when the font atlas was rebuilt (the renderer
// must upload it again).
bool ui_begin_frame(UiApp& app);

struct UiFrameResult {
    std::chrono::milliseconds next_frame{250};
    bool capture = false;      // picture this frame into app.shot_picture before showing it
    bool repaint_now = false;  // draw the next frame at once
};
// Draws one frame. An installed update or the screenshot mode closes the window
// (close_requested), so that the program restarts or ends after its shutdown.
UiFrameResult ui_update_frame(UiApp& app);

}  // namespace quorrel
