#pragma once
// The screen reader: asks OBS for the program scene and a JPEG of the chosen source, lets the
// model read it, and publishes what it saw as the plugin's statistics and as game events (repeats
// within 30 s dropped). Failures set the status line and pause the next reading 2, 4, 8 ... 120 s.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/ai/ai_state.h"
#include "util/json.h"

namespace quorrel {

struct ScreenReading {
    std::vector<std::pair<std::string, std::string>> stats;   // label, value; answer order
    std::vector<std::pair<std::string, std::string>> events;  // type, title
};

// The system text, with the game's own instruction when there is one.
std::string ai_screen_system_prompt(const std::optional<std::string>& game_note);

// What one answer yields; nothing when the value is not an object.
std::optional<ScreenReading> ai_parse_screen_reply(const Json& value);

// The events not published within the last 30 s (keys "type|title" lower-cased), recorded in
// `recent` with the time `now_ms`.
std::vector<std::pair<std::string, std::string>> ai_dedupe_screen_events(
    const std::vector<std::pair<std::string, std::string>>& events, std::map<std::string, uint64_t>& recent,
    uint64_t now_ms);

// The pause after the n-th failure in a row: min(1000 x 2^min(n, 20), 120000) ms.
uint64_t ai_screen_pause_ms(uint32_t failures);

// One reading; its outcome is on the bus, in `state` and on standard error.
void ai_read_screen(AiState& state);

}  // namespace quorrel
