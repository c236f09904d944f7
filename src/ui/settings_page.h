#pragma once
// The Settings page: the OBS connection, the updater, the window's look, the local port and the
// configuration folder. Every change goes through a configuration setter at once (the OBS form and
// the port with a button) and the window takes a fresh copy of the configuration right after, so
// the rest of the frame already shows what was stored. Nothing here waits: the OBS client is told
// through its own call and update checks run on the window's job pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app.h"
#include "ui/theme.h"
#include "update/update.h"

namespace quorrel {

// The Updates card's line for a state of the updater.
struct UiUpdateLine {
    std::string_view icon;
    Rgba tint;
    std::string text;
    bool operator==(const UiUpdateLine&) const = default;
};
UiUpdateLine ui_update_line(const UpdateState& state, const SkinPalette& palette);

// The save operations: the setter's error becomes the toast, and the configuration copy is taken
// again either way (a setter keeps the new value in memory even when the file could not be
// written). True when the value was stored in config.json.
bool ui_save_obs_settings(UiApp& app, const UiObsForm& form);
bool ui_save_skin(UiApp& app, std::string skin);
bool ui_save_reduce_motion(UiApp& app, bool reduce);
bool ui_save_ui_scale(UiApp& app, float scale);
bool ui_save_port(UiApp& app, uint16_t port);
bool ui_save_account_token(UiApp& app, std::string token);

// Takes the configuration store's warnings (config.json not readable or not valid, another copy of
// the program on the folder): one that was not there before becomes the toast at once, unless it
// is the start-up warning. Called every frame.
void ui_take_config_warnings(UiApp& app);
// What the Settings page shows under the configuration folder: each warning for as long as it
// holds (until config.json is valid again, until the other copy has ended).
std::vector<std::string> ui_config_warning_lines(const UiApp& app);

// The line under the Server card's port field when this run uses another port than the saved one
// or "--port" chose it: the field edits the saved port, which applies only at the next start.
std::optional<std::string> ui_port_in_use_text(const UiApp& app);

void ui_settings_page(UiApp& app);

}  // namespace quorrel
