#pragma once
// The left side of the game's interface during a match: each survivor's hook marks (both roles'
// interfaces) and, on the killer's interface, each survivor's state from their portrait disc.
//
// Positions are given for a picture 1080 pixels high ("reference coordinates") and scaled with
// the height on both axes, x counted from the left edge, as the game lays out its interface.
#include <utility>
#include <vector>

#include "platform/window_picture.h"
#include "plugins/dbd/match_state.h"
#include "plugins/dbd/perk_bar.h"

namespace quorrel {

struct PixelPoint {
    int x = 0;
    int y = 0;
};

// The pixel read for reference point (x, y): floor((x + 0.5) * H / 1080) and the same for y,
// each kept inside the picture.
PixelPoint dbd_reference_pixel(int width, int height, double x, double y);

// One point of a strip: min(R, G, B) and max(R, G, B) - min(R, G, B).
struct StripPoint {
    int min = 0;
    int spread = 0;
};

// The points of a `columns` x `rows` block of reference coordinates from (left, top), row by row.
std::vector<StripPoint> dbd_sample_reference_strip(const WindowPicture& picture, int left, int top, int columns,
                                                   int rows);

// Hook marks of survivors 1 to 4, each 0 to 2. `role` must be Survivor or Killer: the marks sit
// further right on a survivor's interface.
HookCounts dbd_read_hook_marks(const WindowPicture& picture, DbdRole role);

// States of survivors 1 to 4 from the killer's interface.
SurvivorStates dbd_read_survivor_states(const WindowPicture& picture);

}  // namespace quorrel
