#pragma once
// The window's application state. Start-up hands the runner UiHandles; ui_create_app builds the
// UiApp once on the main thread, and the runner calls ui_update_frame for every frame until the
// window closes. Work that other threads finish reaches the window only through the notice
// channel, drained at the start of each frame.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "bus/bus.h"
#include "config/config.h"
#include "obs/obs_client.h"
#include "plugins/host.h"
#include "util/channel.h"

namespace quorrel {

class TaskPool;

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
};

enum class UiPage : uint8_t { NowPlaying = 0, Plugins = 1, Automations = 2, AiHelper = 3, Overlay = 4, Settings = 5 };

inline constexpr const char* kPageNames[] = {"Now playing", "Plugins", "Automations", "AI helper", "Overlay", "Settings"};

struct UiToast {
    std::string text;
    std::chrono::steady_clock::time_point set_at;
};

struct UiApp {
    explicit UiApp(UiHandles h) : handles(std::move(h)) {}

    Receiver<std::string> notices_rx;
    NoticeSender notices;
    Config config;
    UiHandles handles;
    std::optional<UiToast> toast;
    std::chrono::steady_clock::time_point started_at;
    UiPage page = UiPage::NowPlaying;
    bool close_requested = false;
};

// The start page named by QUORREL_PAGE: page names compared without case and without blanks
// around them; anything else (or unset) is Now playing.
UiPage ui_start_page(const std::optional<std::string>& value);

UiApp ui_create_app(UiHandles handles);
// Draws one frame. Returns the longest wait before the next frame must be drawn. An installed
// update closes the window (close_requested), so that the program restarts after its shutdown.
std::chrono::milliseconds ui_update_frame(UiApp& app);

}  // namespace quorrel
