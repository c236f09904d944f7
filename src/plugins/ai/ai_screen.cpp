/*
 * Turns one OBS screenshot into overlay data. It fetches the program scene and a JPEG of the
 * configured source over OBS requests, sends them to the model with a prompt asking for JSON, and
 * reduces the reply to at most 12 stats and 5 typed events. Stats replace the plugin's stats on
 * the bus, and events not seen in the last 30 s are published as bus events with source "ai". The
 * shared AiState carries the error count and the next allowed read time: each failure doubles the
 * pause up to two minutes, and a finished or skipped reading resets the count and rewrites the
 * status line.
 */
#include "plugins/ai/ai_screen.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "plugins/ai/ai_provider.h"
#include "plugins/ai/ai_session.h"
#include "plugins/plugin.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "util/clock.h"
#include "util/json_values.h"

namespace quorrel {

namespace {

// Caps on one reading, and how long a published event's key suppresses the same event.
constexpr std::size_t kMaxStats = 12;
constexpr std::size_t kMaxEvents = 5;
constexpr uint64_t kRepeatWindowMs = 30000;

// The event types the prompt names; a model may publish no other (a "game.end" or "recap" of its
// own would start recaps and automations).
constexpr std::array<std::string_view, 11> kScreenEventTypes = {"kill",        "death",       "assist",    "win",
                                                                "loss",        "round.start", "round.end", "level.up",
                                                                "achievement", "objective",   "highlight"};

const char* const kInstructions =
    "You read a video game screenshot for a stream overlay. Report only what is clearly visible: the game name if "
    "recognisable, key HUD numbers (score, health, kills, round, timer, rank) as short label/value pairs, and "
    "notable on-screen events (kill feed, objective, victory/defeat, level up). Never guess hidden values.";
const char* const kReplyRules =
    "Reply with ONLY one JSON object: {\"game\": string (optional), \"stats\": {\"Label\": \"value\"}, \"events\": "
    "[{\"type\": string, \"title\": string}]}. Event type is one of: kill, death, assist, win, loss, round.start, "
    "round.end, level.up, achievement, objective, highlight. Use empty stats/events when nothing is visible.";

std::string screen_event_type(const Json& element) {
    // The type is trimmed, must start with a letter and hold at most 30 letters, digits, '.', '_'
    // or '-', and, once lowercased, must be in the list. Anything else, including a missing type,
    // becomes "highlight". Example: " Kill " gives "kill", while "game.end" gives "highlight".
    static const re2::RE2 pattern("(?i)^[a-z][a-z0-9._-]{0,29}$", re2::RE2::Quiet);
    auto type = json_get_string(element, "type");
    if (!type) return "highlight";
    const std::string_view bare = trim_unicode_whitespace(*type);
    if (!RE2::FullMatch(re2::StringPiece(bare.data(), bare.size()), pattern)) return "highlight";
    std::string lower = to_lower_full(bare);
    if (std::find(kScreenEventTypes.begin(), kScreenEventTypes.end(), lower) == kScreenEventTypes.end())
        return "highlight";
    return lower;
}

std::string strip_image_prefix(const std::string& data) {
    // Only a lowercase data:image/<letters>;base64, prefix is removed; any other text is returned
    // whole, so plain base64 passes through.
    static const re2::RE2 prefix("^data:image/[a-z]+;base64,", re2::RE2::Quiet);
    re2::StringPiece rest(data);
    if (RE2::Consume(&rest, prefix)) return std::string(rest.data(), rest.size());
    return data;
}

// Reached for both a finished reading and a skipped one, so a skip also clears the error count;
// the next allowed read time is left as it is.
void finish_ok(AiState& state) {
    if (state.stopped()) return;
    {
        std::lock_guard lock(state.screen_errors_mutex);
        state.screen_errors = 0;
    }
    ai_update_status(state);
}

void fail(AiState& state, const std::string& message) {
    // A reading cut short by the plugin's stop is no failure of the screen reader.
    if (state.stopped()) return;
    {
        std::lock_guard errors_lock(state.screen_errors_mutex);
        // Saturates instead of wrapping to 0.
        if (state.screen_errors < UINT32_MAX) state.screen_errors += 1;
        const uint64_t now = now_unix_ms();
        std::lock_guard next_lock(state.next_screen_read_mutex);
        // The pause follows the new count: the third failure in a row waits 8 s before the next
        // read is allowed.
        state.next_screen_read_ms = now + ai_screen_pause_ms(state.screen_errors);
    }
    bus_set_status(state.bus, state.plugin_id, false, message);
    log_plugin_error(state.plugin_id, "AI screen reader: " + message);
}

bool scene_allowed(const Json& settings, const std::string& scene) {
    const Json* scenes = json_find(settings, "scenes");
    // A missing, non-array or empty list allows every scene; otherwise only an exact,
    // case-sensitive name match does.
    if (scenes == nullptr || !scenes->is_array() || scenes->empty()) return true;
    for (const Json& name : *scenes)
        if (name.is_string() && name.get_ref<const std::string&>() == scene) return true;
    return false;
}

}  // namespace

uint64_t ai_screen_pause_ms(uint32_t failures) {
    // One second doubled per failure: 0 gives 1000, 1 gives 2000, 6 gives 64000, and 7 or more are
    // capped at 120000 ms. The exponent cap keeps the shift far inside 64 bits for any count.
    const uint32_t exponent = std::min<uint32_t>(failures, 20);
    return std::min<uint64_t>(1000ULL << exponent, 120000);
}

std::string ai_screen_system_prompt(const std::optional<std::string>& game_note) {
    std::string text = kInstructions;
    // The per-game note is cleaned and cut to 500 characters and sits between the instructions and
    // the reply rules.
    if (game_note) text += "\nFor this game: " + ai_clean_to(*game_note, 500);
    text += "\n";
    text += kReplyRules;
    return text;
}

std::optional<ScreenReading> ai_parse_screen_reply(const Json& value) {
    // A non-object gives nothing; any object gives a reading, possibly with no stats or events.
    if (!value.is_object()) return std::nullopt;
    ScreenReading reading;
    const Json* stats = json_find(value, "stats");
    if (stats != nullptr && stats->is_object()) {
        // Non-displayable values are skipped. Labels are cleaned to 40 characters, and empty ones
        // or ones starting with "__" are dropped. A label repeated after cleaning overwrites the
        // earlier value in place, so the cap counts distinct labels.
        for (const auto& [name, member] : stats->items()) {
            if (reading.stats.size() >= kMaxStats) break;
            auto shown = json_display_text(member);
            if (!shown) continue;
            std::string label = ai_clean_to(name, 40);
            if (label.empty() || label.starts_with("__")) continue;
            std::string text = ai_clean_to(*shown, 80);
            auto same = std::find_if(reading.stats.begin(), reading.stats.end(),
                                     [&](const auto& stat) { return stat.first == label; });
            if (same != reading.stats.end()) {
                same->second = std::move(text);
            } else {
                reading.stats.emplace_back(std::move(label), std::move(text));
            }
        }
    }
    const Json* events = json_find(value, "events");
    if (events != nullptr && events->is_array()) {
        // Events without a non-empty cleaned title are skipped and do not count toward the cap.
        for (const Json& element : *events) {
            if (reading.events.size() >= kMaxEvents) break;
            auto title = json_get_string(element, "title");
            if (!title) continue;
            std::string cleaned = ai_clean_to(*title, 100);
            if (cleaned.empty()) continue;
            reading.events.emplace_back(screen_event_type(element), std::move(cleaned));
        }
    }
    return reading;
}

std::vector<std::pair<std::string, std::string>> ai_dedupe_screen_events(
    const std::vector<std::pair<std::string, std::string>>& events, std::map<std::string, uint64_t>& recent,
    uint64_t now_ms) {
    // Keys older than the window, or stamped later than now as after a clock set back, are dropped
    // first.
    std::erase_if(recent,
                  [&](const auto& entry) { return entry.second > now_ms || now_ms - entry.second >= kRepeatWindowMs; });
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& event : events) {
        // The key is the lowercased type and title; recording it before the next event is checked
        // also drops duplicates within the same batch.
        const std::string key = to_lower_full(event.first + "|" + event.second);
        if (recent.count(key) != 0) continue;
        recent.emplace(key, now_ms);
        kept.push_back(event);
    }
    return kept;
}

void ai_read_screen(AiState& state) {
    const std::string source = json_get_string(state.settings, "source").value_or("");
    // While another provider call runs, the reading is skipped without trying, instead of being
    // refused by ai_call_provider.
    if (state.request_in_flight.load()) return finish_ok(state);
    uint64_t next = 0;
    {
        std::lock_guard lock(state.next_screen_read_mutex);
        next = state.next_screen_read_ms;
    }
    // Before the backoff time, without a source, or without an OBS connection, nothing is read.
    if (now_unix_ms() < next || source.empty() || !state.obs_connected()) return finish_ok(state);

    auto scene_reply = state.obs_request("GetCurrentProgramScene", Json());
    if (!scene_reply) return fail(state, scene_reply.error());
    const std::string scene = json_get_string(*scene_reply, "currentProgramSceneName").value_or("");
    if (!scene_allowed(state.settings, scene)) return finish_ok(state);

    Json request = Json::object();
    request["sourceName"] = source;
    request["imageFormat"] = "jpg";
    request["imageWidth"] = 1280;
    request["imageCompressionQuality"] = 60;
    auto shot = state.obs_request("GetSourceScreenshot", request);
    if (!shot) return fail(state, shot.error());
    const std::string image = strip_image_prefix(json_get_string(*shot, "imageData").value_or(""));
    // An empty or absent imageData counts as a failure.
    if (image.empty()) return fail(state, "OBS returned no image");

    std::optional<std::string> note;
    // The game comes from the bus snapshot; a non-empty gamePrompts entry for it adds a note to
    // the prompt.
    const std::string game = bus_snapshot(state.bus).game;
    if (const Json* prompts = json_find(state.settings, "gamePrompts")) {
        if (auto text = json_get_string(*prompts, game); text && !text->empty()) note = *text;
    }
    auto answer = ai_call_provider(state, ai_screen_system_prompt(note), "Read this frame.", image, 400,
                                   AiReplyFormat::Json);
    if (!answer) return fail(state, answer.error());
    auto found = ai_extract_json(*answer);
    std::optional<ScreenReading> reading = found ? ai_parse_screen_reply(*found) : std::nullopt;
    if (!reading) return fail(state, "model did not return usable JSON");
    // A stop during the call discards the reading, so nothing is published after the stop.
    if (state.stopped()) return;

    Json stats = Json::object();
    for (const auto& [label, value] : reading->stats) stats[label] = value;
    bus_set_plugin_stats(state.bus, state.plugin_id, std::move(stats));

    std::vector<std::pair<std::string, std::string>> kept;
    {
        std::lock_guard lock(state.recent_screen_events_mutex);
        // Deduplication runs under its mutex with the current time.
        kept = ai_dedupe_screen_events(reading->events, state.recent_screen_events, now_unix_ms());
    }
    for (const auto& [type, title] : kept) {
        Json event = Json::object();
        event["type"] = type;
        event["source"] = "ai";
        event["title"] = title;
        bus_publish(state.bus, std::move(event));
    }
    finish_ok(state);
}

}  // namespace quorrel
