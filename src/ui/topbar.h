#pragma once
// The top bar: what game is detected and how, and at the right the window's own title-bar group
// (the Minimize, Maximize or Restore and Close buttons, the skin menu, the OBS pill, the update
// notice and the REC and LIVE badges). Its empty parts move the window.
#include <string>
#include <string_view>

#include "bus/bus.h"
#include "ui/app.h"

namespace quorrel {

// How the current game was found, as a sentence: "process" and "obs" have their own, an empty
// source gives "Detected", any other is named as it is.
std::string ui_detected_via_text(std::string_view via);

// Which badges the OBS scene line calls for: a piece between " · " separators that is exactly
// "REC" or "LIVE".
struct UiSceneBadges {
    bool rec = false;
    bool live = false;
    bool operator==(const UiSceneBadges&) const = default;
};
UiSceneBadges ui_scene_badges(std::string_view scene_line);

// The badge fill at input time `seconds`: the colour scaled between 80 % and 100 % about once a
// second, or the colour as it is with reduced motion.
Rgba ui_badge_pulse(Rgba colour, bool reduce_motion, double seconds);

// The top panel's content (on the UI thread, inside the "topbar" panel).
void ui_top_bar(UiApp& app, const BusSnapshot& snapshot);

}  // namespace quorrel
