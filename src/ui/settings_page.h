#pragma once
// The Settings page: the OBS connection, the updater, the window's look, the local port and the
// configuration folder. Every change is made in the configuration at once (the OBS form and the
// port with a button) and the window takes a fresh copy of the configuration right after, so the
// rest of the frame already shows it; config.json is written on the window's config saver
// thread. Nothing here waits: the OBS client is told through its own call and update checks run
// on the window's job pool.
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

// The save operations: the change is made in memory and the configuration copy taken again at
// once; the write follows on the saver's thread (started by the first save, owned by the UiApp),
// in the order the changes were made. Its error ("could not save config.json: {}"), or for the OBS
// settings and the port the note that they were saved, comes back as a notice, the toast of a
// later frame. A failed write keeps the new value in memory.
void ui_save_obs_settings(UiApp& app, const UiObsForm& form);
void ui_save_skin(UiApp& app, std::string skin);
void ui_save_reduce_motion(UiApp& app, bool reduce);
void ui_save_ui_scale(UiApp& app, float scale);
void ui_save_port(UiApp& app, uint16_t port);
void ui_save_account_token(UiApp& app, std::string token);
// Returns once every save asked for so far has ended and its outcome is among the notices.
void ui_wait_for_saves(UiApp& app);
// Starts the saver's thread when it is not running yet (false, with the toast, when it cannot be
// started). The window starts it as it opens, not at its first save: the saver also saves again
// every change whose save failed, a plugin's settings among them.
bool ui_start_config_saver(UiApp& app);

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
