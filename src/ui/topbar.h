#pragma once
// The top bar: what game is detected and how, and at the right the window's own title-bar group
// (the Minimize, Maximize or Restore and Close buttons, the skin menu, the OBS pill, the update
// notice and the REC and LIVE badges). Its empty parts move the window.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The top bar's row as its layout sees it, all in pixels: where the row runs, what each item takes
// whole and reduced, and what the status block needs to show the game's name whole.
struct UiTopBarPillWidth {
    float whole = 0;
    float compact = 0;  // the icon alone
};
struct UiTopBarRow {
    float left = 0, right = 0;
    float buttons = 0;      // the three window buttons with their spacing
    float buttons_gap = 0;  // between the buttons and the skin menu
    float gap = 0;          // between the other items, and between the last of them and the status block
    float skin = 0;         // the skin menu's button with its label
    float skin_compact = 0;
    std::vector<UiTopBarPillWidth> pills;  // from the right: OBS, the update notice, REC, LIVE
    float status = 0;                      // the name line, whole (a long name up to its 20th character)
    float status_min = 0;                  // less than this and the block shows nothing
};

enum class UiTopBarFit : uint8_t { Whole, Compact, Hidden };

struct UiTopBarSpan {
    float x0 = 0, x1 = 0;
    UiTopBarFit fit = UiTopBarFit::Whole;
};

struct UiTopBarLayout {
    UiTopBarSpan buttons, skin, status;
    std::vector<UiTopBarSpan> pills;  // in the row's order
};

// Places the row from the right: the window buttons, the skin menu, the pills, and left of them the
// status block, which takes all the room they leave. While the status block would get less than it
// needs, the items give way in a fixed order: first the skin menu's label, then the pills shrink to
// their icons and then go, each time the leftmost first. Only then is the name cut. The skin menu
// goes only where not even its icons fit; no two placed items overlap.
UiTopBarLayout ui_top_bar_layout(const UiTopBarRow& row);

// The top panel's content (on the UI thread, inside the "topbar" panel).
void ui_top_bar(UiApp& app, const BusSnapshot& snapshot);

}  // namespace quorrel
