#pragma once
// The Dead by Daylight reader: what happens to each picture of the game window, the statistics
// it leaves on the bus, and the "dbd" thread that takes a picture every few seconds.
//
// `dbd_reader_picture` and `dbd_reader_failed_capture` hold every rule of the thread as functions
// of its state, so tables of pictures can test them; the thread itself only captures, calls them
// and publishes their results.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/ocr.h"
#include "platform/window_picture.h"
#include "plugins/dbd/match_state.h"
#include "plugins/dbd/perk_bar.h"
#include "plugins/dbd/scoreboard.h"
#include "plugins/plugin.h"
#include "plugins/workers.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

// The window's title begins with this under every way of running the game.
inline constexpr const char* kDbdTitlePrefix = "DeadByDaylight";
// Window classes tried in this order: the game's own, then the names Wine and Proton give it.
inline constexpr std::array<const char*, 3> kDbdWindowClasses{"UnrealWindow", "DeadByDaylight-Win64-Shipping.exe",
                                                              "steam_app_381210"};

// A picture of the game's window, or none (not running, minimised, too small).
std::optional<WindowPicture> dbd_capture_game_window();

// What the thread keeps from picture to picture.
struct DbdReaderState {
    DbdMatchState state;
    std::string last_summary;
    std::vector<ScoreRow> held_rows;  // empty, or the 5 rows read so far
    std::uint32_t reads = 0;
    int scale_index = 0;
    std::uint64_t picture_count = 0;
    std::uint64_t failures = 0;
};

// Failed captures in a row (five minutes at the usual pace) after which the match is forgotten.
inline constexpr std::uint64_t kResetFailures = 100;

// What one capture leads to on the bus.
struct DbdPictureOutcome {
    std::string status;
    std::vector<Json> events;
    // Set when the statistics must change; an empty object removes them.
    std::optional<Json> stats;
};

using Recogniser = std::function<Result<std::vector<OcrWord>>(const WindowPicture&)>;

// Whether the scoreboard may be looked for in the next picture: in a match, the perks missing
// since the last picture or longer, and either early on (up to 5 pictures), while rows are held,
// or on every other picture.
bool dbd_scoreboard_read_allowed(const DbdMatchState& state, bool rows_held);

// One picture: perk bar, match state, hooks and states, scoreboard. `recognise` runs only when
// the scoreboard may be on the picture; its failures are written with `log_error`.
DbdPictureOutcome dbd_reader_picture(DbdReaderState& reader, const std::vector<PerkTemplate>& templates,
                                     const WindowPicture& picture, const Recogniser& recognise,
                                     const std::function<void(const std::string&)>& log_error);

// One failed capture: "waiting for the game", and after exactly 100 in a row the match is reset.
DbdPictureOutcome dbd_reader_failed_capture(DbdReaderState& reader, const std::vector<PerkTemplate>& templates);

// The statistics in their order: "Role", "Perk 1".., "Hooks", "Survivors", "Last match",
// "Matches", each only under its condition.
std::vector<std::pair<std::string, Json>> dbd_build_stats(const std::vector<PerkTemplate>& templates,
                                                          const DbdMatchState& state, const std::string& last_summary,
                                                          bool read_at_scale_zero);
Json dbd_stat_values_to_json(const std::vector<std::pair<std::string, Json>>& values);

struct DbdReaderOptions {
    // Seconds between pictures.
    std::uint64_t pace_seconds = 3;
};

// The body of the "dbd" thread: runs until the stop flag is set.
void dbd_reader_loop(PluginContext context, StopFlag stop, DbdReaderOptions options = {});

}  // namespace quorrel
