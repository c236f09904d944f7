#pragma once
// Beat Saber's HTTP Status mod messages turned into song events and statistics. The mod sends a
// full status (song and performance) when a song starts, ends or fails, and only the performance
// with each cut or missed note; the mapping remembers the current song from the last message that
// named one, so the statistics and texts of those note messages still carry the song.
#include <optional>
#include <string>

#include "plugins/official/ws_feed.h"
#include "util/json.h"

namespace quorrel {

struct BeatSaberSong {
    std::string text;  // "author - name", empty parts left out
    std::string difficulty;
};

struct BeatSaberState {
    double combo = 0;                   // the combo of the previous message
    std::optional<BeatSaberSong> song;  // the song being played, until it ends or the menu shows
};

// Maps one parsed message; updates the state. Never fails.
FeedUpdate beatsaber_apply_message(BeatSaberState& state, const Json& message);

}  // namespace quorrel
